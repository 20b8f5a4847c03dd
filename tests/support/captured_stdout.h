#pragma once
// Standard output captured by GoogleTest, after the process's buffered writer has written what it gathered.
#include <gtest/gtest.h>

#include <string>

#include "platform/log/stdout_writer.h"

namespace testsupport {

inline std::string CapturedStdout() {
    logging::FlushStdout();
    return testing::internal::GetCapturedStdout();
}

}  // namespace testsupport
