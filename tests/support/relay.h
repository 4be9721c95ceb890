// For the tests of shared code: collects what it reports through
// error_relay while the object lives. Fatal reports are left to the default
// relay, which ends the process; test them in a forked child.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "common/error.h"

namespace testsupport {

class RelayCapture {
 public:
  struct Report {
    int code;
    std::string text;
  };

  RelayCapture() {
    reports().clear();
    error_setrelay(&RelayCapture::Collect);
  }
  ~RelayCapture() { error_setrelay(nullptr); }
  RelayCapture(const RelayCapture&) = delete;
  RelayCapture& operator=(const RelayCapture&) = delete;

  static std::vector<Report>& reports() {
    static std::vector<Report> collected;
    return collected;
  }

 private:
  TESSARY_PRINTF(2, 0) static void Collect(int code, const char* format, va_list args) {
    if (code & ERR_FATAL) {
      error_setrelay(nullptr);
      error_vreport(code, format, args);
      return;
    }
    reports().push_back({code, error_format(format, args)});
  }
};

}  // namespace testsupport
