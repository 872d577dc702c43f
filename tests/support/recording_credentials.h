// A credential store for the tests and the ipc-runner: secrets in memory, every call recorded
// (the operation and the name; the secrets only in the store), and a switch that makes it fail.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/credentials.h"

namespace testing_support {

class RecordingCredentialStore : public platform::MemoryCredentialStore {
public:
    struct CallRecord {
        std::string op;  // "read", "write", "remove"
        std::string name;
        bool operator==(const CallRecord&) const = default;
    };

    std::vector<CallRecord> calls() {
        std::lock_guard lk(mu_);
        return calls_;
    }
    // Every later call answers this error.
    void fail_with(std::string error) {
        std::lock_guard lk(mu_);
        failure_ = std::move(error);
    }

private:
    vk::result<std::optional<std::string>> read_impl(const std::string& name) override {
        if (auto f = note("read", name)) return vk::fail(*f);
        return MemoryCredentialStore::read_impl(name);
    }
    vk::status write_impl(const std::string& name, const std::string& secret) override {
        if (auto f = note("write", name)) return vk::fail(*f);
        return MemoryCredentialStore::write_impl(name, secret);
    }
    vk::status remove_impl(const std::string& name) override {
        if (auto f = note("remove", name)) return vk::fail(*f);
        return MemoryCredentialStore::remove_impl(name);
    }
    std::optional<std::string> note(const char* op, const std::string& name) {
        std::lock_guard lk(mu_);
        calls_.push_back({op, name});
        if (failure_.empty()) return std::nullopt;
        return failure_;
    }

    std::mutex mu_;
    std::vector<CallRecord> calls_;
    std::string failure_;
};

}  // namespace testing_support
