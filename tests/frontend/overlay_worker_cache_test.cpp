// The overlay worker hands the native overlay loader its cache inside the
// player's writable-state folder, and runs on inputs it owns.
#include "launch_fixture.h"

#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_services.h"
#include "frontend/overlay_worker.h"

namespace fs = std::filesystem;
using launch_fixture::LaunchTest;

namespace {

class OverlayWorkerCacheTest : public LaunchTest {
protected:
    void SetUp() override
    {
        LaunchTest::SetUp();
        overlay_services_reset();
        exe_text_ = argv0();
        fs::create_directories(root() / "state");
    }
    void TearDown() override
    {
        overlay_services_reset();
        LaunchTest::TearDown();
    }
    OverlayWorkerInputs inputs() const
    {
        OverlayWorkerInputs in;
        in.argv0 = exe_text_.c_str();
        in.project_root = root();
        in.state_dir = root() / "state";
        in.game_id = "../SLUS-04417";
        in.codegen_hash = 0x00C0FFEEu;
        return in;
    }
    std::string exe_text_;
};

// The inputs are a temporary that dies before the thread reads them, as in
// start-up; AddressSanitizer reports any read of the dead object.
TEST_F(OverlayWorkerCacheTest, CacheLivesInTheWritableStateFolder)
{
    testing::internal::CaptureStdout();
    std::exception_ptr holder;
    std::thread worker = overlay_worker_start(inputs(), holder);
    const int code = overlay_worker_join(worker, holder);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0);
    EXPECT_EQ(fs::path(overlay_cache_root()), root() / "state" / "cache");
    EXPECT_EQ(std::string(overlay_cache_tier_dir(OVERLAY_TIER_RANK_GCC)),
              (root() / "state" / "cache" / "___SLUS-04417" / "gcc" / "linux-x64" / "cg10_e4839529_gc00c0ffee_f0")
                  .string());
    EXPECT_TRUE(overlay_loader_is_active());
}

}  // namespace
