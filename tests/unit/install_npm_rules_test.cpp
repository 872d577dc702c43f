// What an npm failure is reported with: npm's own line that names the fault.
#include <gtest/gtest.h>

#include "commands/install/npm.h"

namespace {

// One captured npm output and the line expected from it; name only labels a failure.
struct CauseCase {
    const char* name;
    std::vector<std::string> lines;
    std::string cause;
};

TEST(NpmErrorCause, NamesTheFaultNotTheLogFooter) {
    // The rows fix an order of preference. A line that describes the fault wins over the code,
    // syscall and errno lines before it; a code line is used if nothing better is there; and
    // output without any npm report gives its last line that is not blank. The footer about the
    // complete log is never the answer: alone, it gives the same fallback text as no output.
    const std::vector<CauseCase> cases = {
        {"not in the registry",
         {"npm error code E404", "npm error 404 Not Found - GET http://127.0.0.1:9/vostrelk - Not found",
          "npm error 404", "npm error 404  'vostrelk@9.9.9' is not in this registry.",
          "npm error A complete log of this run can be found in: /h/.npm/_logs/2026-debug-0.log"},
         "npm error 404 Not Found - GET http://127.0.0.1:9/vostrelk - Not found"},
        {"refused connection after code, syscall and errno lines",
         {"npm error code ECONNREFUSED", "npm error syscall connect", "npm error errno ECONNREFUSED",
          "npm error FetchError: request to http://127.0.0.1:1/vostrelk failed, reason: connect ECONNREFUSED",
          "npm error     at ClientRequest.<anonymous> (/x/node-fetch/lib/index.js:1:2)",
          "npm error A complete log of this run can be found in: /h/.npm/_logs/x.log"},
         "npm error FetchError: request to http://127.0.0.1:1/vostrelk failed, reason: connect ECONNREFUSED"},
        {"the older prefix",
         {"npm ERR! code ETARGET", "npm ERR! notarget No matching version found for vostrelk@9.9.9.",
          "npm ERR! A complete log of this run can be found in:", "npm ERR!     /h/.npm/_logs/y.log"},
         "npm ERR! notarget No matching version found for vostrelk@9.9.9."},
        {"only a code line besides the footer",
         {"npm error code EINTEGRITY", "npm error A complete log of this run can be found in: /h/z.log"},
         "npm error code EINTEGRITY"},
        {"only the footer", {"npm error A complete log of this run can be found in: /h/z.log"}, "未知错误"},
        {"no report at all: the last line that is not blank", {"warn a", "boom", "  ", ""}, "boom"},
        {"nothing", {}, "未知错误"},
    };
    // The chosen line is compared whole, so its npm prefix must be kept and no stack or footer
    // line may be joined to it.
    for (const auto& c : cases) EXPECT_EQ(commands::install::npm_error_cause(c.lines), c.cause) << c.name;
}

}  // namespace
