// The chosen scanner and model as SETSCAN.INI records them, and the
// functions that would let the user choose them in a dialog.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cstring>
#include <string>

#include "support/driver_sandbox.h"
#include "support/error_text.h"

namespace zel::test {
namespace {

constexpr uintptr_t kWindow = 0x1234;

class ScannerNames : public ::testing::Test {
protected:
    std::string Name(int32_t *status, uintptr_t window = 0) {
        char name[ZEL_MODEL_NAME_SIZE + 8];
        std::memset(name, '#', sizeof name);
        *status = ZelDrvGetScanName(window, name);
        EXPECT_EQ(name[ZEL_MODEL_NAME_SIZE], '#');
        return name;
    }
    std::string Model(int32_t *status) {
        char name[ZEL_MODEL_NAME_SIZE + 8];
        std::memset(name, '#', sizeof name);
        *status = ZelDrvGetModelName(name);
        EXPECT_EQ(name[ZEL_MODEL_NAME_SIZE], '#');
        return name;
    }
    DriverSandbox box;
};

TEST_F(ScannerNames, NoScannerChosen) {
    int32_t status = 0;
    EXPECT_EQ(Name(&status), "");
    EXPECT_EQ(status, ZERR_NO_SCANNER);
    // With a window the selection dialog would be shown; it ends as a
    // cancelled one, and with nothing chosen there is still no scanner.
    EXPECT_EQ(Name(&status, kWindow), "");
    EXPECT_EQ(status, ZERR_NO_SCANNER);
    EXPECT_EQ(Model(&status), "");
    EXPECT_EQ(status, ZERR_NO_SCANNER);
    DriverSandbox::Setscan("Scanner", "Driver", "");
    EXPECT_EQ(Name(&status), "");
    EXPECT_EQ(status, ZERR_NO_SCANNER);
    EXPECT_EQ(ZelDrvGetScanName(0, nullptr), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvGetModelName(nullptr), ZERR_BAD_PARAM);
}

TEST_F(ScannerNames, TheChosenDriverAndModel) {
    DriverSandbox::Setscan("Scanner", "Driver", "loadfix");
    int32_t status = -1;
    EXPECT_EQ(Name(&status, kWindow), "loadfix");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Model(&status), "");
    EXPECT_EQ(status, ZERR_NO_SCANNER) << "a driver without a model is no choice";
    DriverSandbox::Setscan("loadfix", "Model", "Load Feeder");
    EXPECT_EQ(Model(&status), "Load Feeder");
    EXPECT_EQ(status, 0);
    // Values longer than a name area are cut to fit it.
    DriverSandbox::Setscan("Scanner", "Driver", std::string(100, 'd').c_str());
    EXPECT_EQ(Name(&status), std::string(63, 'd'));
    EXPECT_EQ(status, 0);
}

// The Driver value names a driver; other programs write SETSCAN.INI too,
// and a value with a directory part is refused, not handed on to be loaded.
TEST_F(ScannerNames, AChosenDriverWithADirectoryPartIsRefused) {
    for (const char *value : {"/opt/evil", "../../evil", "drivers\\evil", "loadfix,../x"}) {
        DriverSandbox::Setscan("Scanner", "Driver", value);
        DriverSandbox::Setscan(value, "Model", "Load Flatbed");
        int32_t status = 0;
        EXPECT_EQ(Name(&status, kWindow), "") << value;
        EXPECT_EQ(status, ZERR_BAD_PATH) << value;
        EXPECT_EQ(Model(&status), "") << value;
        EXPECT_EQ(status, ZERR_BAD_PATH) << value;
    }
}

TEST_F(ScannerNames, TheSelectionDialogEndsAsCancelled) {
    EXPECT_EQ(ZelDrvSetScanName(kWindow), ZERR_CANCELLED);
    EXPECT_EQ(ZelDrvSetScanNameEx(kWindow, 1), ZERR_CANCELLED);
    EXPECT_EQ(ZelDrvSetScanNameEx(0, 0xFFFE), ZERR_CANCELLED);
    EXPECT_EQ(ErrorText(ZERR_CANCELLED), "User cancelled operation.");
}

}  // namespace
}  // namespace zel::test
