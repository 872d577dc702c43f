// The doctor commands: the report-only run parsed into check items, and the fixing run.
// Both block the calling task while the doctor runs on the blocking pool. Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::cli {

struct DoctorCheckItem {
    std::string check;
    std::string status;  // "pass", "warn" or "fail"
    std::string message;
    json to_json() const;
    bool operator==(const DoctorCheckItem&) const = default;
};

// One section: status from marker words in its content, message from its first plain line.
DoctorCheckItem build_doctor_check(const std::string& title, const std::vector<std::string>& lines);
// The box-drawn report, ANSI sequences already removed, as items in section order.
std::vector<DoctorCheckItem> parse_doctor_report(std::string_view report);

vk::result<std::vector<DoctorCheckItem>> run_doctor(desktop::AppHandle& app);
vk::result<bool> run_doctor_fix(desktop::AppHandle& app);

}  // namespace commands::cli
