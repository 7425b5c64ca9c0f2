// The pattern checker against pictures the host's own pattern code drew, as
// real PNG files: what it accepts, what it reports, and files it refuses.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "stand_in/vorix_session/pattern_check/pattern_check.h"
#include "stand_in/vorix_session/pattern_check/png_image.h"
#include "stand_in/vorix_session/src/test_pattern.h"

namespace vorix_standin {
namespace {

// Frames and expectations share this size, so a size mismatch can only come from a test that
// changes one of them on purpose.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A frame as the host draws it: mid-run, with its clock, keys and pointer.
Picture host_frame(int display, const std::string& typed, int pointer_x, int pointer_y) {
    Picture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    // Rows are packed without gaps, so pixel (x, y) is at y * 640 + x and the picture holds 307200
    // values.
    picture.pixels.resize(static_cast<size_t>(kWidth) * kHeight);
    PatternScene scene;
    scene.display_index = display;
    scene.frame = 37;
    scene.clock = "12:34:56";
    scene.typed = typed;
    scene.pointer_visible = true;
    scene.pointer_x = pointer_x;
    scene.pointer_y = pointer_y;
    TestPattern().draw(Canvas{picture.pixels.data(), kWidth, kHeight, kWidth}, scene, true);
    return picture;
}

// An empty pointer means that no cross may be in the picture. The default slack of 0 asks for the
// cross at exactly the given position.
PatternExpectation expectation(int display, const std::string& typed, std::optional<std::pair<int, int>> pointer,
                               int slack = 0) {
    PatternExpectation expected;
    expected.display = display;
    expected.width = kWidth;
    expected.height = kHeight;
    expected.typed = typed;
    expected.pointer = pointer;
    expected.pointer_slack = slack;
    return expected;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// One expectation to hold against the same frame, with the start of the mismatch line it should
// cause.
struct CheckRow {
    const char* name;
    PatternExpectation expected;
    // A part the mismatches must name; empty for a match.
    std::string mismatch;
};

TEST(PatternCheckTest, AcceptsTheHostsFrameAndNamesWhatDiffers) {
    // Frame 37 at another clock time than the checker draws: the moving box
    // and the clock line are not compared.
    const Picture frame = host_frame(0, "A", 200, 300);
    const std::pair<int, int> pointer{200, 300};
    // The frame's cross is at (200,300). An expected (202,298) is off by 2 on both axes and passes
    // with a slack of 2, while (203,300) is off by 3 on one axis and fails.
    const CheckRow rows[] = {
        {"the same scene", expectation(0, "A", pointer), ""},
        {"the cross within the slack", expectation(0, "A", std::make_pair(202, 298), 2), ""},
        {"the cross beyond the slack", expectation(0, "A", std::make_pair(203, 300), 2), "pointer"},
        {"other keys typed", expectation(0, "AB", pointer), "panel"},
        {"another display", expectation(1, "A", pointer), "panel"},
        {"no cross expected", expectation(0, "A", std::nullopt), "picture"},
    };
    for (const CheckRow& row : rows) {
        SCOPED_TRACE(row.name);
        const PatternVerdict verdict = compare_with_pattern(frame, row.expected);
        EXPECT_EQ(row.mismatch.empty(), verdict.matches) << joined(verdict.mismatches);
        if (row.mismatch.empty()) {
            ASSERT_TRUE(verdict.pointer_found);
            // The verdict must give the place where the cross really is. In the slack row that is
            // (200,300), although (202,298) was expected.
            EXPECT_EQ(pointer, *verdict.pointer_found);
            continue;
        }
        // A mismatch line has to begin with the name of the part. Other lines may stand beside it,
        // since one difference can show up in more than one part.
        const bool named = std::any_of(verdict.mismatches.begin(), verdict.mismatches.end(),
                                       [&](const std::string& line) { return line.find(row.mismatch) == 0; });
        EXPECT_TRUE(named) << joined(verdict.mismatches);
    }
}

TEST(PatternCheckTest, ReportsADamagedPixelAndAWrongSize) {
    Picture frame = host_frame(0, "", 100, 100);
    // Column 600 of row 10 is index 10 * 640 + 600 = 7000. The report below leaves out the alpha
    // byte and prints just 123456.
    frame.pixels[static_cast<size_t>(10) * kWidth + 600] = 0xff123456;
    const PatternVerdict damaged = compare_with_pattern(frame, expectation(0, "", std::make_pair(100, 100)));
    ASSERT_EQ(1u, damaged.mismatches.size()) << joined(damaged.mismatches);
    EXPECT_EQ("picture: 1 pixel(s) differ; (600,10) is 123456, expected 101010", damaged.mismatches[0]);

    PatternExpectation taller = expectation(0, "", std::make_pair(100, 100));
    // The damaged pixel is still in the frame, yet only the size may be reported: once the sizes
    // differ, the pixels are not compared.
    taller.height = kHeight + 1;
    const PatternVerdict sized = compare_with_pattern(frame, taller);
    ASSERT_EQ(1u, sized.mismatches.size());
    EXPECT_EQ("size: the picture is 640x480, expected 640x481", sized.mismatches[0]);
}

// Gives each test a new folder of its own, so files left by another run cannot be mistaken for the
// ones written here.
class PngFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty TMPDIR counts as unset and falls back to /tmp.
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pattern_check_XXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer. The
        // folder name is stored only after this has succeeded.
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string path(const char* name) const { return folder + "/" + name; }

    std::string folder;
};

TEST_F(PngFileTest, APictureSurvivesTheFileAndBadFilesAreRefused) {
    const Picture frame = host_frame(1, "KEYS", 5, 5);
    std::string error;
    ASSERT_TRUE(write_png(path("frame.png"), frame, error)) << error;
    Picture read;
    ASSERT_TRUE(read_png(path("frame.png"), read, error)) << error;
    EXPECT_EQ(frame.width, read.width);
    EXPECT_EQ(frame.height, read.height);
    EXPECT_TRUE(frame.pixels == read.pixels);
    EXPECT_TRUE(compare_with_pattern(read, expectation(1, "KEYS", std::make_pair(5, 5))).matches);

    // Half a file, text, nothing at all: refused with a reason, the picture
    // left as it was.
    const auto size = std::filesystem::file_size(path("frame.png"));
    std::filesystem::copy_file(path("frame.png"), path("half.png"));
    // The first half keeps the PNG signature and loses the end of the data, so the reader has to
    // notice the cut while decoding and not from the first bytes.
    std::filesystem::resize_file(path("half.png"), size / 2);
    std::ofstream(path("text.png")) << "not a picture\n";
    // The picture held before is another one than the file's, so that a
    // read that wrote part of the file into it shows.
    Picture held = host_frame(0, "", 9, 9);
    // Half the height gives 640 * 240 = 153600 pixels. A reader that had already stored the file's
    // height of 480 before failing would be caught by the size alone.
    held.height = kHeight / 2;
    held.pixels.resize(static_cast<size_t>(kWidth) * held.height);
    for (const char* name : {"half.png", "text.png", "missing.png"}) {
        SCOPED_TRACE(name);
        error.clear();
        // Picture and error text are set afresh for each file, so a change or message from the
        // previous one cannot affect this check.
        read = held;
        EXPECT_FALSE(read_png(path(name), read, error));
        // The reason must contain the file's name, which also shows that it belongs to this file.
        EXPECT_NE(std::string::npos, error.find(name)) << error;
        EXPECT_EQ(held.width, read.width);
        EXPECT_EQ(held.height, read.height);
        EXPECT_TRUE(held.pixels == read.pixels) << "a refused file changed the picture";
    }
}

}  // namespace
}  // namespace vorix_standin
