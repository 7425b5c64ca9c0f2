// End to end: two X displays, each with a vchan_host_relay process running
// one half of the production plug-in, the halves joined over TCP. What xclip
// copies on one display is read with xclip on the other, in both directions,
// and nothing comes back to where it was copied.
#include <gtest/gtest.h>

#include <QImage>
#include <map>
#include <memory>
#include <string>

#include "x11_test_support.h"

namespace {

using x11_test::Bytes;
using x11_test::bytes_of;
using x11_test::LineProgram;

constexpr const char *kAdded = "Added to clipboard with result 1";
constexpr const char *kCleared = "[RX] CLEAR_CLIPBOARD";
constexpr const char *kFinished = "Finished sending clipboard data";
constexpr const char *kAbsorbed = "Absorbed our own clipboard change";
constexpr const char *kForeignChange = "Received clipboard-update event...";

struct Desktop {
    std::unique_ptr<x11_test::Xvfb> xvfb;
    std::unique_ptr<LineProgram> relay;
    const char *name = "";
    size_t clears_expected = 0;
};

std::string text_of_size(size_t size) {
    static const std::string line = "Five mebibytes of text cross between the desktops.\n";
    std::string text;
    text.reserve(size);
    while (text.size() < size) text += line;
    return text;
}

class TwoDesktops : public ::testing::Test {
protected:
    void SetUp() override {
        m_client.name = "client", m_server.name = "server";
        for (Desktop *desktop : {&m_client, &m_server}) {
            desktop->xvfb = std::make_unique<x11_test::Xvfb>();
            ASSERT_TRUE(desktop->xvfb->running()) << "Xvfb did not start";
        }
        m_server.relay =
            std::make_unique<LineProgram>(std::vector<std::string>{VCHAN_HOST_RELAY, "--half", "server", "--plugin",
                                                                   VORIX_CLIPBOARD_PLUGIN, "--listen", "127.0.0.1:0"},
                                          x11_test::environment_with_display(m_server.xvfb->display()));
        const std::string listening = m_server.relay->first_line_starting("listening on 127.0.0.1:");
        ASSERT_FALSE(listening.empty());
        m_client.relay = std::make_unique<LineProgram>(
            std::vector<std::string>{VCHAN_HOST_RELAY, "--half", "client", "--plugin", VORIX_CLIPBOARD_PLUGIN,
                                     "--connect", "127.0.0.1:" + listening.substr(listening.rfind(':') + 1)},
            x11_test::environment_with_display(m_client.xvfb->display()));
        // The client offers its (empty) clipboard right after the handshake.
        ASSERT_TRUE(m_client.relay->wait_for("[TX] No supported formats on the clipboard"));
    }

    void TearDown() override {
        for (Desktop *desktop : {&m_client, &m_server}) {
            if (HasFailure() && desktop->relay)
                for (const auto &line : desktop->relay->lines())
                    if (line.find("] 3 ") == std::string::npos) std::printf("%s\n", line.c_str());
            desktop->relay.reset();
        }
    }

    Desktop m_client, m_server;
    x11_test::TempFolder m_folder;
};

struct Case {
    const char *name;
    const char *target;
    Bytes content;
    // What the other display gives for the target; an image is compared by pixels.
    Bytes expected;
    bool image = false;
    bool crosses = true;
};

// Copies on `from` and reads on `to`.
void carry(const Case &c, Desktop &from, Desktop &to, const x11_test::TempFolder &folder) {
    SCOPED_TRACE(std::string(c.name) + " from the " + from.name);
    const size_t added = to.relay->count(kAdded);
    const size_t absorbed = to.relay->count(kAbsorbed);
    const size_t foreign = to.relay->count(kForeignChange);
    const size_t finished = from.relay->count(kFinished);
    x11_test::XclipCopy copy(from.xvfb->display(), c.target, folder.write("copied", c.content));
    ASSERT_TRUE(from.relay->wait_for(kFinished, finished + 1));
    if (!c.crosses) return;
    ++to.clears_expected;
    ASSERT_TRUE(to.relay->wait_for(kAdded, added + 1));
    // The receiving side takes its own change for its own and stays quiet.
    ASSERT_TRUE(to.relay->wait_for(kAbsorbed, absorbed + 1));
    EXPECT_EQ(foreign, to.relay->count(kForeignChange));

    bool pasted = false;
    const Bytes read = x11_test::xclip_paste(to.xvfb->display(), c.target, &pasted);
    ASSERT_TRUE(pasted);
    if (!c.image) {
        EXPECT_EQ(c.expected.size(), read.size());
        EXPECT_TRUE(c.expected == read);
        return;
    }
    const QImage picture = x11_test::test_picture();
    EXPECT_TRUE(x11_test::same_pixels(picture, x11_test::decoded(read)));
    // Either kind of image is offered under both targets.
    for (const char *other : {"image/bmp", "image/png"})
        EXPECT_TRUE(x11_test::same_pixels(picture, x11_test::decoded(x11_test::xclip_paste(to.xvfb->display(), other))))
            << other;
}

TEST_F(TwoDesktops, TextRichTextAndImagesCrossBothWays) {
    const std::string big = text_of_size(5u << 20);
    const Bytes rtf = bytes_of("{\\rtf1\\ansi {\\b bold} and plain}");
    const Case cases[] = {
        {"text with LF, CR LF and non-ASCII", "UTF8_STRING",
         bytes_of("one\ntwo\r\nthree: \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n"),
         bytes_of("one\ntwo\nthree: \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n")},
        {"a file list", "text/uri-list", bytes_of("file:///etc/hostname\r\n"), {}, false, false},
        {"rich text", "text/rtf", rtf, rtf},
        {"a BMP image", "image/bmp", x11_test::encoded(x11_test::test_picture(), "BMP"), {}, true},
        {"a PNG image", "image/png", x11_test::encoded(x11_test::test_picture(), "PNG"), {}, true},
        {"5 MiB of text", "UTF8_STRING", bytes_of(big), bytes_of(big)},
    };
    struct Direction {
        Desktop &from;
        Desktop &to;
    } directions[] = {{m_client, m_server}, {m_server, m_client}};
    for (const auto &direction : directions) {
        for (const auto &c : cases) {
            ASSERT_NO_FATAL_FAILURE(carry(c, direction.from, direction.to, m_folder));
            // Nothing came back to where it was copied.
            EXPECT_EQ(direction.from.clears_expected, direction.from.relay->count(kCleared)) << c.name;
        }
    }
    // A file list that had crossed would show as one update more.
    EXPECT_EQ(m_client.clears_expected, m_client.relay->count(kCleared));
    EXPECT_EQ(m_server.clears_expected, m_server.relay->count(kCleared));
    EXPECT_EQ(0, m_client.relay->stop());
    EXPECT_TRUE(m_server.relay->wait_for("plug-in unloaded"));
}

}  // namespace
