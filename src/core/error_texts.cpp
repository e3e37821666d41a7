// The library's own numbered texts: the error texts (number n is the text
// of code -n) and the other texts the library shows or reports.

#include "core/error_texts.h"

#include <algorithm>
#include <array>

#include <zel/version.h>

namespace zel::texts {
namespace {

// Answers two questions from one constant table: the text that belongs to a number, and which of
// the numbers are error numbers. The table must ascend strictly by number, which is checked while
// compiling, because the lookup is a binary search and the number list takes its order from the
// table. A caller with a negative code reaches it through LoadString in errors.cpp, which turns
// the sign round before RawText asks LibraryText. Both results point into storage that lives as
// long as the program, and nothing changes it after the number list is built, so reading needs no
// lock.
struct Entry {
    // Positive, the negated code: LoadString called with -4501 looks up 4501. LoadString takes the
    // code as a 16-bit signed value, so an entry above 32768 could not be reached that way.
    int number;
    // Never null, since LibraryText measures the text from this pointer. Conversions such as %d or
    // %s are handed out as they stand; whoever shows such a text fills them in. A text that begins
    // with "@", four or five digits and another "@" would be taken by LoadString for a
    // localization reference and not shown as written.
    const char *text;
};

// Sorted by number.
constexpr Entry kTexts[] = {
    {128, ZEL_VERSION_TEXT},
    {129, "ZEL scanner-driver interface"},
    {130, "Copyright (C) the ZEL runtime developers"},
    {131, "-"},
    {132, "This filter has no configurable options"},
    // The units of the scan area dialog.
    {300, "in - Inches"},
    {301, "mm - Millimeters"},
    {302, "pixels"},
    {4400, "Scanner is not ready. (Power may have been cycled.) Try operation again."},
    {4401, "No page was found in the feeder."},
    {4402, "Pages were found in the feeder."},
    {4403, "Scanner can't determine whether there are pages in the feeder or not."},
    {4404, "Scanner setup parameters are incorrect."},
    {4405, "Scanner is not responding, check card, power, and cables."},
    {4406, "Driver can't handle this type of scanner."},
    {4407, "Scanning of the page has completed."},
    {4408, "Scanner parameters are incorrect."},
    {4409, "S_open was not called before using the driver."},
    {4410, "Scanner timed out, check paper feeder."},
    {4411, "Driver file was not found."},
    {4412, "Scanner driver out of memory."},
    {4413, "Scanners still open when s_unload was called."},
    {4414, "Too many drivers loaded or too many scanners opened."},
    {4415, "Bad driver file or read error when loading."},
    {4423, "Bad scanner handle."},
    {4425, "Driver file is not an executable."},
    {4426, "Paper jammed in scanner; clear paper and continue."},
    {4427, "Scanner interface board not responding, check installation."},
    {4428, "Can't open system-level scanner driver; check installation."},
    {4429, "Scanner cover is open."},
    {4430, "Bad or fading scanner lamp."},
    {4431, "Scanner hardware problem, check scanner and paper feeder."},
    {4432, "Can't talk to scanner, check cables and power."},
    {4433, "Scanner control software detected error."},
    {4434, "Error on scanner interface card, check card."},
    {4435, "Problem with scanner transport mechanism, check scanner."},
    {4436, "Scanner overheated, wait for it to cool, then try again."},
    {4437, "Scanner is busy, operation can not be completed."},
    {4438, "Scanner command invalid in current state."},
    {4439, "Recognition card internal error; run SCANEXEC.BAT to reinitialize."},
    {4440, "The defined zone was too small for this scanner."},
    {4450, "Can't open image file list file."},
    {4451, "Image file path too long."},
    {4452, "Can't open image file."},
    {4453, "Image file is bad, error in format."},
    {4454, "File read error."},
    {4455, "Image file width not multiple of 16 pixels."},
    {4456, "Can't decompress image file."},
    {4457, "Image file format is not supported."},
    {4458, "Got to end of file before done."},
    {4459, "Color or grayscale image file format not supported."},
    {4460, "Error loading TWAIN; check TWAIN.DLL."},
    {4461, "Too many tags specified to ZelWin. Check count."},
    {4462, "Window parameter was out of range in ZelWin"},
    {4463, "Division by zero detected."},
    {4500, "Not enough memory."},
    {4501, "Bad parameter."},
    {4502, "Tag not found."},
    {4503, "Tag value not changed."},
    {4504, "Can't load module ZELDFLT.DLL; make sure file is in path."},
    {4505, "Invalid access rights."},
    {4506, "Path is bad."},
    {4507, "Can't close file."},
    {4508, "Can't create file."},
    {4509, "Disk is full; erase files and try again."},
    {4510, "Invalid file handle."},
    {4511, "Too many files open."},
    {4512, "Can't write to file."},
    {4513, "Invalid access rights."},
    {4514, "File not found."},
    {4515, "Can't open file."},
    {4516, "Invalid driver or can't load driver."},
    {4517, "Seek error."},
    {4518, "Can't find function within driver."},
    {4519, "Driver is not loaded."},
    {4520, "End of stack."},
    {4521, "End of page."},
    {4522, "End of zone."},
    {4523, "Unknown error."},
    {4524, "Can't delete file."},
    {4525, "No scanner is currently selected."},
    {4526, "User cancelled operation."},
    {4527, "Warning:"},
    {4528, "Error:"},
    {4529, "The driver "},
    {4530, " is already installed.  Copy Anyway ?"},
    {4531, "Add Scanner"},
    {4532, "Error writing value to configuration file."},
    {4533, "Error reading value from configuration file."},
    {4534, "Can't rename file from one disk to another."},
    {4535, "Can't create protected-mode selector.  Check Windows configuration."},
    {4536, "Can't locate SCSI device; check cable and power."},
    {4538, " - (Not Ready)"},
    {4539, "Driver in use by another program; quit chooser?"},
    {4540, "Wrong system version; requires System 6.0.5 or later."},
    {4541, "Share not loaded; quit Windows and run SHARE.EXE."},
    {4542, "File sharing violation."},
    {4543, "Share buffer too small; increase SHARE.EXE buffer space."},
    {4544, "File locking (SHARE) failed."},
    {4545, "File already exists."},
    {4546, "File read or write error."},
    {4547, "Wrong version of ZELDFLT.  Replace all old versions of ZELDFLT.DLL with updated library."},
    {4548, "%d-Bit Color"},
    {4549, "Black and White"},
    {4550, "%d-Level Gray"},
    {4551, "Auto"},
    {4552, "ASPI driver not loaded; check control panel to see if ASPI32 has started."},
    {4553, "ASPI call fails; check system configuration."},
    {4554, "ASPI call fails; DPMI stack not available small."},
    {4555, "ASPI call fails; DPMI protect to real mode call failure."},
    {4556, "ASPI command in progress (unexpected error)."},
    {4557, "ASPI command aborted."},
    {4558, "ASPI invalid request."},
    {4559, "ASPI host adapter error."},
    {4560, "ASPI SCSI device not found."},
    {4561, "ASPI requested completed, but device reported error."},
    {4562, "ASPI out of memory."},
    {4563, "Front Main Scan"},
    {4564, "Both Main Scans"},
    {4565, "Back Main Scan"},
    {4566, "Front Region #%d"},
    {4567, "Back Region #%d"},
    {4568, "File was loaded from non-standard directory."},
    {4570, "Windows Sockets is not installed or is an incompatible version."},
    {4571, "The network is down.  Check local configuration."},
    {4572, "There's a blocking network call already in progress.\nTry again when its finished."},
    {4573, "No more socket handles are available."},
    {4574, "No buffer space is available for the operation."},
    {4575, "Unable to find port address.\nCheck services file or NIS setup."},
    {4576, "Unable to resolve address from hostname."},
    {4577, "Unable to allocate a new thread."},
    {4578, "Error while listening to network."},
    {4579, "Address of requested port is already in use."},
    {4580, "Port address is invalid.\nCheck services file or NIS setup."},
    {4581, "Connection refused by remote host.\nMake sure server is operational."},
    {4582, "Unable to connect to server.\nCheck if server is operational."},
    {4583, "Unable to reach network."},
    {4584, "Connection has been lost.\nCheck remote process."},
    {4585, "This operation requires a server connection.  Please connect and try again."},
    {4586, "Error on call to WSAAsyncSelect()."},
    {4588, "Can't load driver."},
    {4589, "Driver may be incompatible, wasn't loaded."},
    {4592, "Filetype is not available."},
    {4593, "Driver not found in pipe."},
    {4594, "Can't load driver."},
    {4595, "Gamma Table (*.ZLG)_*.zlg_All Files (*.*)_*.*_"},
    {4596, "Dither Pattern (*.ZLH)_*.zlh_All Files (*.*)_*.*_"},
    {4598, "ZELDEBUG Simulated Error."},
    {4599, "Poor error message."},
    {4601, "File format is not available."},
    {4603, "Value should be at most %s pixels."},
    {4604, "Value should be at least %s pixels."},
    {4605, "Network transfer timed out."},
    {4606, "Unrecoverable error.  Check services file or NIS setup."},
    {4607, "Format does not support multi-page."},
    {4609, "No file drivers found."},
    {4610, "Source image buffer too wide."},
    {4612, "The filter %s was chosen, but it can't be loaded.  Would you like to remove the filter?"},
    {4613, "The filter was removed.  Please retry the operation."},
    {4614, "Filter Error"},
    {4615, "The chosen directory is the same as the destination directory."},
    {4616, "One of your file drivers is out of date."},
    {4617, "Invalid strip offset."},
    {4618, "Scanner door is open."},
    {4619, "Scanner has detected that multiple pages have feed into the scanner at the same time."},
    {4620, "Scanner has detected a hardware error on the scanner's motherboard."},
    {4621, "Scanner has detected a hardware error on the scanner's SCSI controller board."},
    {4622, "Scanner has detected a hardware error on the scanner's front CCD board."},
    {4623, "Scanner has detected a hardware error on the scanner's back CCD board."},
    {4624, "COM Error"},
    {4625, "This TWAIN source has not been configured using the configurator."},
    {4626, "This TWAIN source has a different version than the configured version.  You need to run the configurator again."},
    // The page sizes a settings dialog offers when the driver has no page
    // size choices, and the entry that leaves the page to the scanner.
    {6000, "Letter Size - 8.5 x 11 in"},
    {6001, "Legal Size - 8.5 x 14 in"},
    {6002, "A Size - 216 x 279 mm"},
    {6003, "B Size - 279 x 432 mm"},
    {6004, "C Size - 432 x 559 mm"},
    {6005, "D Size - 559 x 864 mm"},
    {6006, "E Size - 864 x 1118 mm"},
    {6007, "A0 Size - 841 x 1189 mm"},
    {6008, "A1 Size - 594 x 841 mm"},
    {6009, "A2 Size - 429 x 594 mm"},
    {6010, "A3 Size - 297 x 429 mm"},
    {6011, "A4 Size - 210 x 297 mm"},
    {6012, "A5 Size - 148 x 210 mm"},
    {6013, "B0 Size - 1000 x 1414 mm"},
    {6014, "B1 Size - 707 x 1000 mm"},
    {6015, "B2 Size - 500 x 707 mm"},
    {6016, "B3 Size - 353 x 500 mm"},
    {6017, "B4 Size - 250 x 353 mm"},
    {6018, "B5 Size - 176 x 250 mm"},
    {6019, "Scanner Default"},
};

// Compares each entry with the one before it, so a repeated number fails just as a misplaced one
// does: 4504 followed by 4504 returns false. A strict order also means that a number can match one
// entry at most.
constexpr bool SortedByNumber() {
    // Starts at 1 because the body looks back to i - 1. A table with a single entry skips the loop
    // and counts as sorted.
    for (size_t i = 1; i < std::size(kTexts); ++i)
        if (kTexts[i - 1].number >= kTexts[i].number) return false;
    // Neighbours in order are enough: if each number is greater than the one before it, the whole
    // table ascends.
    return true;
}
// An entry put in the wrong place, say 4416 after 4423, stops the build here. Without this check
// the binary search could miss numbers that are in the table, and LoadString would answer "String
// not found" for them.
static_assert(SortedByNumber(), "library texts must stay sorted by number");

}  // namespace

// Gaps in the numbering are normal and give nothing, as do zero, negative numbers and numbers past
// the last entry. The view refers to the table's own text, so it stays valid and the caller frees
// nothing; RawText makes its own copy before it shortens a text.
std::optional<std::string_view> LibraryText(int number) {
    // One past the last entry: the limit of the search and also its result when every number in
    // the table is smaller than the one asked for.
    const Entry *end = std::end(kTexts);
    // Finds the first entry whose number is not below the one asked for, which need not be a
    // match: 4416 lands on 4423. The comparison takes the entry first and the plain number second,
    // the order in which lower_bound passes them.
    const Entry *found = std::lower_bound(std::begin(kTexts), end, number,
                                          [](const Entry &e, int n) { return e.number < n; });
    // The test for the end has to come first, because there is no entry to read there. Number 7000
    // stops at the end; 4416 stops at 4423 and fails the second test. Both give nothing.
    if (found == end || found->number != number) return std::nullopt;
    // The length is counted up to the terminating null, so the characters can also be read as a C
    // string.
    return std::string_view(found->text);
}

// Selects by range alone, so fragments such as 4527 "Warning:" are listed too. The numbers are
// positive; negate one to get the code that the error functions take. The span refers to storage
// kept inside this function, so it may be held for as long as the program runs.
std::span<const int> ErrorNumbers() {
    // Built on the first call and kept for later ones. The language makes threads that arrive
    // during the first call wait until the list is complete.
    static const auto numbers = [] {
        // As long as the whole table, because the array's size must be fixed before the matching
        // entries are counted. Places that are not filled stay 0.
        std::array<int, std::size(kTexts)> all{};
        // Both the next free place and, after the loop, the number of error numbers found.
        size_t count = 0;
        // The page names from 6000 on are texts, not errors.
        for (const Entry &e : kTexts)
            if (e.number >= 4400 && e.number < 6000) all[count++] = e.number;
        // The count travels with the array because the array's own size is that of the table and
        // would take in the zeros at its end.
        return std::pair{all, count};
    }();
    // Covers the filled part only. Entries were taken in table order, so the numbers ascend, here
    // from 4400 to 4626; 128 to 302 and the page sizes from 6000 on are left out.
    return std::span<const int>(numbers.first.data(), numbers.second);
}

}  // namespace zel::texts
