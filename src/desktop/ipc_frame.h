// The IPC frame: a call as the desktop layer hands it over, its answer and the strict
// argument reader that every command uses. The command table and its dispatch sit above,
// in lib/ipc.h.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "core/secrets.h"
#include "desktop/app_handle.h"

namespace vk::ipc {

// The answer to one call: a JSON value, either the success value or the error value.
struct Answer {
    bool ok = true;
    json value;
};

inline Answer ok(json v = nullptr) { return {true, std::move(v)}; }
inline Answer err(json v) { return {false, std::move(v)}; }

// Turns a command's result into its answer; a text error becomes a JSON string.
template <class T, class E>
Answer answer(const vk::result<T, E>& r) {
    if (!r) return err(json(r.error()));
    if constexpr (std::is_void_v<T>) {
        return ok(nullptr);
    } else {
        return ok(json(r.value()));
    }
}

// The answer as it leaves for the page. An error text is what a tool or a peer wrote and may
// echo a key: every known secret in it is masked (vk::secrets::masked_json). A success answer
// may report a failure inside it ({"success":false,"error":"..."}) and is masked the same way,
// but for the credentials it exists to return (vk::secrets::masked_answer).
Answer shown(Answer a);

// Thrown by the argument reader only; the dispatcher turns it into the argument error answer.
struct ArgError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One call of a command: its name, arguments and the application handle.
class Call {
public:
    Call(desktop::AppHandle& app, std::string cmd, json args, std::string window = "main")
        : app_(app), cmd_(std::move(cmd)), args_(std::move(args)), window_(std::move(window)) {}

    desktop::AppHandle& app() const { return app_; }
    const std::string& command() const { return cmd_; }
    const std::string& window() const { return window_; }
    const json& raw_args() const { return args_; }

    // A required argument.
    template <class T>
    T arg(const std::string& key) const {
        const json* m = member(key);
        if (!m) throw ArgError(prefix(key) + "command " + cmd_ + " missing required key " + key);
        return convert<T>(key, *m);
    }
    // An optional argument: absent or null read as nothing.
    template <class T>
    std::optional<T> opt(const std::string& key) const {
        const json* m = member(key);
        if (!m || m->is_null()) return std::nullopt;
        return convert<T>(key, *m);
    }

    // A credential, read as arg<std::string>. From now on it is masked in every error text,
    // event, log line and analytics payload (vk::secrets): the tool or a peer may echo it in any
    // text, also after the call, and the front end may hand such a text to analytics later.
    // A channel's or a provider's credential is passed `Keep::always`.
    std::string secret(const std::string& key, vk::secrets::Keep keep = vk::secrets::Keep::recent) const;
    std::optional<std::string> secret_opt(const std::string& key,
                                          vk::secrets::Keep keep = vk::secrets::Keep::recent) const;
    // Process flags; the values of the credential flags among them ("--token V", "--bot-token=V")
    // are masked the same way.
    std::vector<std::string> flags(const std::string& key) const;
    // A JSON record; its strings under credential names ("appSecret", "botToken") are masked the
    // same way.
    json record(const std::string& key) const;

private:
    const json* member(const std::string& key) const {
        if (!args_.is_object()) return nullptr;
        auto it = args_.find(key);
        return it == args_.end() ? nullptr : &*it;
    }
    std::string prefix(const std::string& key) const {
        return "invalid args `" + key + "` for command `" + cmd_ + "`: ";
    }
    template <class T>
    T convert(const std::string& key, const json& v) const;

    desktop::AppHandle& app_;
    std::string cmd_;
    json args_;
    std::string window_;
};

// Describes a JSON value the way the error reasons name it, e.g. "integer `5`".
std::string describe(const json& v);

template <class T>
struct type_name;
#define VK_IPC_TYPE_NAME(T, N)                  \
    template <>                                 \
    struct type_name<T> {                       \
        static constexpr const char* value = N; \
    };
VK_IPC_TYPE_NAME(bool, "a boolean")
VK_IPC_TYPE_NAME(std::string, "a string")
VK_IPC_TYPE_NAME(std::uint8_t, "u8")
VK_IPC_TYPE_NAME(std::uint16_t, "u16")
VK_IPC_TYPE_NAME(std::uint32_t, "u32")
VK_IPC_TYPE_NAME(std::uint64_t, "u64")
VK_IPC_TYPE_NAME(std::int32_t, "i32")
VK_IPC_TYPE_NAME(std::int64_t, "i64")
VK_IPC_TYPE_NAME(double, "f64")
#undef VK_IPC_TYPE_NAME

// A path argument that names where something is installed, written or unpacked. It must be
// absolute: a relative one would land in whatever folder the process happens to run in.
struct AbsolutePath {
    std::string text;
    operator const std::string&() const { return text; }
};

template <class T>
struct is_vector : std::false_type {};
template <class U>
struct is_vector<std::vector<U>> : std::true_type {};

// The first text inside `v` (a key or a string value) that holds a NUL character.
std::optional<std::string> find_text_with_nul(const json& v);
// A NUL would cut the text where it becomes a path or a process argument, so no command
// ever sees one.
void refuse_nul(const std::string& prefix, const json& v);

// Strict conversion: no float for an integer, no string for a number, no out-of-range values.
template <class T>
T convert_value(const std::string& prefix, const json& v) {
    if constexpr (std::is_same_v<T, json>) {
        refuse_nul(prefix, v);
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) throw ArgError(prefix + "invalid type: " + describe(v) + ", expected a boolean");
        return v.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) throw ArgError(prefix + "invalid type: " + describe(v) + ", expected a string");
        refuse_nul(prefix, v);
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, AbsolutePath>) {
        auto text = convert_value<std::string>(prefix, v);
        if (text.empty() || text.front() != '/')
            throw ArgError(prefix + "invalid value: " + describe(v) + ", expected an absolute path");
        return AbsolutePath{std::move(text)};
    } else if constexpr (std::is_same_v<T, double>) {
        if (!v.is_number()) throw ArgError(prefix + "invalid type: " + describe(v) + ", expected f64");
        return v.get<double>();
    } else if constexpr (std::is_integral_v<T>) {
        const char* name = type_name<T>::value;
        if (!v.is_number_integer()) throw ArgError(prefix + "invalid type: " + describe(v) + ", expected " + name);
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                throw ArgError(prefix + "invalid value: " + describe(v) + ", expected " + name);
            return static_cast<T>(u);
        }
        auto s = v.get<std::int64_t>();
        if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (s > 0 && static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            throw ArgError(prefix + "invalid value: " + describe(v) + ", expected " + name);
        return static_cast<T>(s);
    } else if constexpr (is_vector<T>::value) {
        if (!v.is_array()) throw ArgError(prefix + "invalid type: " + describe(v) + ", expected a sequence");
        T out;
        for (const auto& e : v) out.push_back(convert_value<typename T::value_type>(prefix, e));
        return out;
    } else {
        static_assert(sizeof(T) == 0, "no argument reader for this type");
    }
}

template <class T>
T Call::convert(const std::string& key, const json& v) const {
    return convert_value<T>(prefix(key), v);
}

// The invoke message as the desktop layer hands it over.
struct Invoke {
    std::string cmd;
    json args;
    std::string window = "main";
    // Answers the call exactly once. May be called from any thread.
    std::function<void(Answer)> resolve;
};

// The error text the desktop layer answers for a name that is not in the table.
std::string not_found_text(std::string_view name);
// The error an asynchronous command answers when no worker can run it.
std::string not_scheduled_text(std::string_view name);

}  // namespace vk::ipc
