/*
 * Runs programs in a throwaway directory with an environment built from scratch, and reads back
 * the images they write. Spawn forks with the three standard streams on files and Wait turns the
 * child's end into one number; the Run functions join the two, while Start and StartLogged leave
 * the waiting to the caller. RunOnTerminal goes its own way through a pseudo-terminal. The TIFF,
 * PNG and PNM readers share the Image type, with rows padded to whole bytes, so tests can compare
 * pages across formats.
 */
#include "zelscan_cli.h"

#include <fcntl.h>
#include <png.h>
#include <pty.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zelscan::test {

namespace {

namespace fs = std::filesystem;

// Settings of the test's own environment that a child keeps: the
// sanitizers' options and the search path.
constexpr const char *kInherited[] = {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"};

// Builds the null-terminated array execve wants. The pointers lead into texts, which must outlive
// the result and not be changed meanwhile.
std::vector<char *> Pointers(std::vector<std::string> &texts) {
    std::vector<char *> pointers;
    for (std::string &text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Follows the shell's convention: exit 3 gives 3, death by SIGKILL (9) gives 137. A program that
// itself exits with 137 looks the same.
int StatusOf(int wait) {
    if (WIFEXITED(wait)) return WEXITSTATUS(wait);
    if (WIFSIGNALED(wait)) return 128 + WTERMSIG(wait);
    return -1;
}

// Never returns: the child's side of a run.
[[noreturn]] void Exec(const std::string &directory, std::vector<std::string> &argv,
                       std::vector<std::string> &env) {
    // 126 means the child's surroundings could not be set up, 127 that the program could not be
    // started. _exit leaves out the exit handlers and stdio flushing inherited from the test
    // process.
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char *> args = Pointers(argv), envp = Pointers(env);
    // execve does not search PATH, so argv[0] must be a path; a relative one is resolved from the
    // sandbox, as chdir has already happened.
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

}  // namespace

// root_ is taken from dir_, so dir_ must be constructed first.
Sandbox::Sandbox() : root_(dir_.str()) {
    fs::create_directories(configDir());
    // A SANE configuration without backends (a missing directory would
    // send SANE to the system's).
    fs::create_directories(root_ + "/sane");
    zel::test::WriteFile(root_ + "/sane/dll.conf", "");
}

// Lands in the directory that Environment() names as ZEL_WINDIR, which the constructor has already
// made.
void Sandbox::WriteSetscan(const std::string &contents) const {
    zel::test::WriteFile(fs::path(configDir()) / "SETSCAN.INI", contents);
}

// Builds the child's environment in three layers, later ones replacing earlier: the fixed
// settings, the inherited names, then extraEnv_. An LC_ALL in extraEnv_ thus beats the "C" here,
// and the map keeps one entry a name.
std::vector<std::string> Sandbox::Environment() const {
    std::map<std::string, std::string> env = {
        {"HOME", root_},
        {"XDG_CONFIG_HOME", root_ + "/xdg"},
        {"XDG_CACHE_HOME", root_ + "/cache"},
        {"ZEL_WINDIR", configDir()},
        {"ZEL_SHARED_WINDIR", root_ + "/shared"},
        // SANE without backends: ZELSANE then has no models, whatever scanners
        // the machine has, and asks no network.
        {"SANE_CONFIG_DIR", root_ + "/sane"},
        {"LC_ALL", "C"},
    };
    // A name unset in the test's environment stays unset in the child instead of becoming empty.
    for (const char *name : kInherited)
        if (const char *value = std::getenv(name)) env[name] = value;
    for (const auto &[name, value] : extraEnv_) env[name] = value;
    std::vector<std::string> out;
    for (const auto &[name, value] : env) out.push_back(name + "=" + value);
    return out;
}

// Looks at the top level only, so sane/dll.conf is not listed. The order is the file system's;
// sort before comparing with a list.
std::vector<std::string> Sandbox::Files() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(root_))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
}

Result Sandbox::Run(const std::vector<std::string> &args, const std::string &input) const {
    return RunProgram(ZELSCAN_PROGRAM, args, input);
}

// Returns at once with the child's pid, or -1 if fork failed, which Wait accepts and reports as
// -1.
pid_t Sandbox::Spawn(const std::string &program, const std::vector<std::string> &args, const std::string &in,
                     const std::string &out, const std::string &err) const {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = Environment();
    // Output still buffered at the fork would be copied into the child.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The files are opened before Exec changes directory, so relative paths count from the
        // test's own directory, not from the sandbox.
        int fdIn = open(in.c_str(), O_RDONLY);
        int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0 || dup2(fdIn, 0) < 0 || dup2(fdOut, 1) < 0 ||
            dup2(fdErr, 2) < 0)
            _exit(126);
        Exec(root_, argv, env);
    }
    return child;
}

// Files instead of pipes let the child write any amount without a reader, so waiting first and
// reading afterwards cannot deadlock. They lie in a directory of their own, which keeps them out
// of Files().
Result Sandbox::RunProgram(const std::string &program, const std::vector<std::string> &args,
                           const std::string &input) const {
    zel::test::TempDir io;
    const std::string in = io.file("in"), out = io.file("out"), err = io.file("err");
    zel::test::WriteFile(in, input);
    const pid_t child = Spawn(program, args, in, out, err);
    Result result;
    result.status = Wait(child);
    result.out = zel::test::ReadFile(out);
    result.err = zel::test::ReadFile(err);
    return result;
}

// Standard output goes to the caller's path and is not read back: the result's out stays as it was
// constructed.
Result Sandbox::RunWithOutput(const std::vector<std::string> &args, const std::string &outPath) const {
    zel::test::TempDir io;
    const std::string in = io.file("in"), err = io.file("err");
    zel::test::WriteFile(in, "");
    const pid_t child = Spawn(ZELSCAN_PROGRAM, args, in, outPath, err);
    Result result;
    result.status = Wait(child);
    result.err = zel::test::ReadFile(err);
    return result;
}

// The caller must pass the pid to Wait, or the ended child stays a zombie.
pid_t Sandbox::Start(const std::vector<std::string> &args) const {
    return Spawn(ZELSCAN_PROGRAM, args, "/dev/null", "/dev/null", "/dev/null");
}

// The child creates errPath after the fork, so the file may not exist yet when this returns.
pid_t Sandbox::StartLogged(const std::vector<std::string> &args, const std::string &errPath) const {
    return Spawn(ZELSCAN_PROGRAM, args, "/dev/null", "/dev/null", errPath);
}

int Sandbox::Wait(pid_t child) {
    int wait = 0;
    // waitpid takes 0 and negative numbers as groups of children, so a failed fork's -1 would reap
    // some other child. A second Wait for the same pid also gives -1.
    if (child <= 0 || waitpid(child, &wait, 0) != child) return -1;
    return StatusOf(wait);
}

// Standard output and error both go to the terminal and arrive mixed in err. The terminal's
// default settings turn each "\n" into "\r\n".
Result Sandbox::RunOnTerminal(const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {ZELSCAN_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = Environment();
    std::fflush(nullptr);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) Exec(root_, argv, env);
    Result result;
    if (child < 0) return result;
    char buffer[4096];
    // Drains the terminal before waiting: its buffer is small, and a child blocked on a full one
    // would never exit.
    for (;;) {
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            result.err.append(buffer, static_cast<size_t>(got));
            continue;
        }
        // EIO: the child closed the terminal's last descriptor.
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    close(master);
    int wait = 0;
    if (waitpid(child, &wait, 0) == child) result.status = StatusOf(wait);
    return result;
}

// ---- Reading images -------------------------------------------------------

std::vector<Image> ReadTiff(const std::string &path) {
    // One image for each TIFF directory; a file that cannot be opened gives an empty vector.
    std::vector<Image> pages;
    // This handler belongs to the whole process, so libtiff's warnings stay off after the call.
    TIFFSetWarningHandler(nullptr);
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return pages;
    do {
        Image page;
        uint16_t samples = 1, bits = 1, unit = RESUNIT_INCH;
        float x = 0, y = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.length);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &page.compression);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        // Without the tag the Image's own initial value stays.
        if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x)) page.xResolution = x;
        if (TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y)) page.yResolution = y;
        page.samplesPerPixel = samples;
        page.bitsPerSample = bits;
        // Rows are rounded up to whole bytes: 10 pixels of one 1-bit sample take (10 + 7) / 8 = 2
        // bytes.
        const size_t rowBytes = (size_t{page.width} * samples * bits + 7) / 8;
        std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize(tiff)));
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
            // The last strip may hold fewer rows than the others, so only the bytes reported in
            // got are appended.
            tmsize_t got = TIFFReadEncodedStrip(tiff, s, strip.data(), static_cast<tmsize_t>(strip.size()));
            if (got < 0) return {};
            page.pixels.insert(page.pixels.end(), strip.begin(), strip.begin() + got);
        }
        // Brings the page to exactly length rows, zero-filled if the strips held less.
        page.pixels.resize(rowBytes * page.length);
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

std::optional<Image> ReadPng(const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::optional<Image> image;
    // libpng reports an error in png_read_png by jumping back here with a nonzero value; the block
    // is then skipped, the cleanup below still runs and the result is nullopt.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        Image page;
        page.width = png_get_image_width(png, info);
        page.length = png_get_image_height(png, info);
        page.bitsPerSample = png_get_bit_depth(png, info);
        page.samplesPerPixel = png_get_channels(png, info);
        png_uint_32 xppm = png_get_x_pixels_per_meter(png, info);
        png_uint_32 yppm = png_get_y_pixels_per_meter(png, info);
        // Pixels a metre to pixels an inch. PNG stores whole numbers, so 300 dpi is kept as 11811
        // and comes back as 299.9994: compare with a tolerance.
        page.xResolution = xppm * 0.0254;
        page.yResolution = yppm * 0.0254;
        const size_t rowBytes = png_get_rowbytes(png, info);
        png_bytepp rows = png_get_rows(png, info);
        // The rows belong to libpng and are freed with its structures below, so they are copied.
        for (uint32_t y = 0; y < page.length; ++y) page.pixels.insert(page.pixels.end(), rows[y], rows[y] + rowBytes);
        // PNG's black is 0, the scanner's 1.
        if (page.bitsPerSample == 1 && page.samplesPerPixel == 1)
            for (uint8_t &b : page.pixels) b = static_cast<uint8_t>(~b);
        image = std::move(page);
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    std::fclose(file);
    return image;
}

// Reads images written back to back, as on a standard output with several pages. One malformed or
// truncated image empties the whole result, including the pages read before it.
std::vector<Image> ParsePnm(const std::string &bytes) {
    std::vector<Image> images;
    size_t at = 0;
    auto number = [&](uint32_t *value) {
        // White space and comments (other programs' PNM have them).
        for (;;) {
            while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
            if (at >= bytes.size() || bytes[at] != '#') break;
            while (at < bytes.size() && bytes[at] != '\n') ++at;
        }
        size_t start = at;
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) ++at;
        // No digit at this place, or the end of the bytes, counts as a malformed header.
        if (start == at) return false;
        *value = static_cast<uint32_t>(std::stoul(bytes.substr(start, at - start)));
        return true;
    };
    while (at + 2 <= bytes.size()) {
        if (bytes[at] != 'P') return {};
        const char kind = bytes[at + 1];
        at += 2;
        Image image;
        uint32_t maxval = 1;
        if (!number(&image.width) || !number(&image.length)) return {};
        // The bitmap kind P4 has no maxval; reading one would eat into its samples.
        if (kind != '4' && !number(&maxval)) return {};
        ++at;  // the one white space character before the samples
        image.samplesPerPixel = kind == '6' ? 3 : 1;
        image.bitsPerSample = kind == '4' ? 1 : 8;
        // Bytes a row, rounded up, times rows: a P4 of 10 by 3 pixels takes 2 * 3 = 6, a P6 of the
        // same size 30 * 3 = 90.
        const size_t size = (size_t{image.width} * image.samplesPerPixel * image.bitsPerSample + 7) / 8 *
                            image.length;
        if (at + size > bytes.size()) return {};
        image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        images.push_back(std::move(image));
    }
    return images;
}

// Depends on the order of the bytes as well as their values. The product wraps modulo 2^64, which
// unsigned arithmetic allows.
uint64_t Fnv(const std::vector<uint8_t> &bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// Polls every 5 ms for up to a minute and returns false on timeout. done is called at least once
// and must not block, since the deadline is checked only between calls; the steady clock keeps
// changes of the system time out of it.
bool WaitUntil(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(5000);
    }
    return true;
}

}  // namespace zelscan::test
