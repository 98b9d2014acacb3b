// A test whose small drive the host refused to mount: skipped on a machine
// without the right, failed on CI, where the mount works.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "bench/Drives.h"

namespace {

// The environment variable CI set to a value (null: not set) for the length
// of a scope, and put back after.
class ScopedCi {
public:
    explicit ScopedCi(const char* value)
    {
        char old[256];
        const DWORD n = GetEnvironmentVariableA("CI", old, sizeof old);
        had_ = n > 0 && n < sizeof old;
        if (had_)
            old_ = old;
        SetEnvironmentVariableA("CI", value);
    }
    ~ScopedCi() { SetEnvironmentVariableA("CI", had_ ? old_.c_str() : nullptr); }
    ScopedCi(const ScopedCi&) = delete;
    ScopedCi& operator=(const ScopedCi&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// A drive whose mount the host refused.
struct RefusedDrive {
    bool Available() const { return false; }
    std::string Reason() const { return "cannot mount a small drive: refused (mount needs root)"; }
};

void TestOnRefusedDrive()
{
    SKIP_WITHOUT_SMALL_DRIVE(RefusedDrive());
}

}  // namespace

TEST(SmallDriveTest, CiIsSetWhenItHoldsAValue)
{
    const struct {
        const char* value;
        bool ci;
    } cases[] = {{nullptr, false}, {"", false}, {"true", true}, {"1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        ScopedCi ci(c.value);
        EXPECT_EQ(bench::RunsOnCi(), c.ci);
    }
}

TEST(SmallDriveTest, RefusedMountFailsTheTestOnCi)
{
    ScopedCi ci("true");
    EXPECT_FATAL_FAILURE(TestOnRefusedDrive(), "refused (mount needs root) (CI is set");
}
