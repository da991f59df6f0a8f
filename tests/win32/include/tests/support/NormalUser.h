#pragma once
// Tests that must run as a normal user to see permissions: Windows files carry no permission
// bits that such a test could set, so they do not apply here.

#include <gtest/gtest.h>

#define RUN_AS_NORMAL_USER() GTEST_SKIP() << "permission bits are a POSIX matter"
