// The session window's clipboard offered to the clipboard plug-in, on Qt's
// offscreen platform: the production plug-in's client half runs in the
// stand-in channel host of this process, finds the offer (this program
// exports halv_desktop_clipboard as the client does) and shares QClipboard
// with a peer the test plays. This thread is the clipboard's: every wait
// here keeps its events going, since the plug-in's calls run on it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <zlib.h>

#include "clipboard_fixture.h"
#include "halv_desktop_clipboard.h"
#include "in_session/view/SessionClipboardQt.h"
#include "tests/fixtures/home/temporary_home.h"
#include "vchan_host/vchan_host_test_control.h"
#include "x11_test_support.h"

extern "C" const sHALV_DESKTOP_CLIPBOARD* halv_desktop_clipboard();

namespace
{
using clipboard_test::Header;
using vchan_host::Datagram;
using vchan_host::Half;
using x11_test::Bytes;
using x11_test::bytes_of;

constexpr auto kHangGuard = std::chrono::minutes(3);
const char* const kFinished = "Finished sending clipboard data";
const char* const kAdded = "[RX] Released clipboard-mutex. Added to clipboard with result";

Bytes wire_text(const std::u16string& text)
{
    Bytes out;
    for (char16_t unit : text)
        out.push_back(static_cast<unsigned char>(unit)), out.push_back(static_cast<unsigned char>(unit >> 8));
    out.push_back(0), out.push_back(0);
    return out;
}

Bytes with_two_zeros(Bytes bytes)
{
    bytes.push_back(0), bytes.push_back(0);
    return bytes;
}

// A 40-byte header and rows bottom-up, 24 bpp, of a picture without alpha.
Bytes dib_of(const QImage& picture)
{
    Bytes dib;
    auto u32 = [&dib](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dib.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    u32(40), u32(uint32_t(picture.width())), u32(uint32_t(picture.height())), u32(1 | 24u << 16), u32(0), u32(24);
    u32(0), u32(0), u32(0), u32(0);
    const size_t padding = (4 - (picture.width() * 3) % 4) % 4;
    for (int y = picture.height() - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            dib.push_back(static_cast<unsigned char>(qBlue(p)));
            dib.push_back(static_cast<unsigned char>(qGreen(p)));
            dib.push_back(static_cast<unsigned char>(qRed(p)));
        }
        dib.insert(dib.end(), padding, 0);
    }
    return dib;
}

Bytes inflate(const Bytes& compressed, size_t limit)
{
    Bytes out(limit);
    uLongf size = limit;
    if (uncompress(out.data(), &size, compressed.data(), compressed.size()) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

QByteArray array_of(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

Bytes bytes_from(const QByteArray& array)
{
    return Bytes(array.begin(), array.end());
}

// A copy in another program: content the offer did not write.
void copy_elsewhere(const std::map<QString, Bytes>& formats)
{
    auto* content = new QMimeData;
    for (const auto& format : formats)
        content->setData(format.first, array_of(format.second));
    QGuiApplication::clipboard()->setMimeData(content, QClipboard::Clipboard);
}

class SessionClipboard : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Qt's runtime folder, among others, in a home of the test's own.
        s_home = std::make_unique<halv_test::TemporaryHome>("session_clipboard_home_");
        static int argc = 1;
        static char name[] = "session_clipboard_test";
        static char* argv[] = {name, nullptr};
        if (QGuiApplication::instance() == nullptr)
            new QGuiApplication(argc, argv);
    }

    static void TearDownTestSuite() { s_home.reset(); }

    void SetUp() override
    {
        m_offer = std::make_unique<SessionClipboardQt>();
        vchan_host::HostSettings settings;
        settings.echo_log = std::getenv("HALV_TEST_ECHO_LOG") != nullptr;
        m_host = std::make_unique<vchan_host::Host>(clipboard_test::production_plugin_path(), settings);
        ASSERT_TRUE(m_host->loaded()) << m_host->load_error();
    }

    void TearDown() override
    {
        if (HasFailure() && m_host)
            for (const auto& line : m_host->log(Half::client))
                std::printf("client %u %d %s\n", line.level, line.code, line.text.c_str());
        // The half's exit ends its calls waiting for this thread.
        m_host.reset();
        m_offer.reset();
    }

    // Keeps the clipboard's events going until the condition holds.
    ::testing::AssertionResult pump_until(const std::function<bool()>& done, const std::string& what)
    {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << "waited in vain for " << what;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ::testing::AssertionSuccess();
    }

    size_t lines_starting(const std::string& prefix) const
    {
        size_t count = 0;
        for (const auto& line : m_host->log(Half::client))
            count += line.text.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    ::testing::AssertionResult pump_until_logged(const std::string& text, size_t times = 1)
    {
        return pump_until([&] { return m_host->count_log(Half::client, text) >= times; },
                          "the client half to log \"" + text + "\" " + std::to_string(times) + " time(s)");
    }

    // The client half, past its handshake with a peer the test plays.
    void open_client()
    {
        ASSERT_EQ(1, m_host->init(Half::client));
        m_host->connect();
        ASSERT_TRUE(pump_until_logged("[TX] Sent INVITE"));
        Bytes payload(8, 0);
        payload[0] = 2, payload[4] = 1;
        m_host->inject(Half::client, clipboard_test::make_datagram(Header{0, 0, 1, 8, 0, 1}, payload));
        ASSERT_TRUE(pump_until_logged(kFinished));
    }

    // A copy in another program, and the update the half sent for it.
    std::map<uint32_t, Bytes> copy_and_see_sent(const std::map<QString, Bytes>& formats)
    {
        const size_t finished = m_host->count_log(Half::client, kFinished);
        const size_t before = m_host->sent_count(Half::client);
        copy_elsewhere(formats);
        EXPECT_TRUE(pump_until_logged(kFinished, finished + 1));
        return update_sent_since(before);
    }

    std::map<uint32_t, Bytes> update_sent_since(size_t first)
    {
        const std::vector<Datagram> sent = m_host->sent(Half::client);
        std::map<uint32_t, Bytes> formats;
        Bytes body;
        for (size_t i = first; i < sent.size(); ++i) {
            const Header header = clipboard_test::header_of(sent[i]);
            if (header.operation == 0)
                continue;
            const Bytes payload = clipboard_test::payload_of(sent[i]);
            body.insert(body.end(), payload.begin(), payload.end());
            if (header.last == 0)
                continue;
            formats[header.format] = header.compression == 1 ? inflate(body, 64u << 20) : body;
            body.clear();
        }
        return formats;
    }

    // An update from the peer: a Clear and the formats, each handled.
    void receive_update(const std::vector<std::pair<uint32_t, Bytes>>& formats)
    {
        const size_t handled = lines_starting(kAdded);
        m_host->inject(Half::client, clipboard_test::make_datagram(Header{0, 0, 0, 0, 0, 1}, {}));
        for (const auto& format : formats)
            for (auto& datagram : clipboard_test::clip_data_message(format.first, format.second))
                m_host->inject(Half::client, std::move(datagram));
        ASSERT_TRUE(pump_until([&] { return lines_starting(kAdded) >= handled + formats.size(); },
                               "the client half to handle " + std::to_string(formats.size()) + " format(s)"));
    }

    static std::unique_ptr<halv_test::TemporaryHome> s_home;
    std::unique_ptr<SessionClipboardQt> m_offer;
    std::unique_ptr<vchan_host::Host> m_host;
};

std::unique_ptr<halv_test::TemporaryHome> SessionClipboard::s_home;

TEST_F(SessionClipboard, SendsWhatAnotherProgramCopied)
{
    ASSERT_NO_FATAL_FAILURE(open_client());
    ASSERT_EQ(1u, lines_starting("[Desktop] Sharing the clipboard the program offers"));
    const Bytes rtf = bytes_of("{\\rtf1\\ansi bold {\\b text}}");
    const QImage picture = x11_test::test_picture();
    struct Case {
        std::map<QString, Bytes> copied;
        std::map<uint32_t, Bytes> sent;
    } cases[] = {
        {{{"text/plain;charset=utf-8", bytes_of("a\nb\r\nc \xC3\xA9\xE2\x82\xAC")}},
         {{13, wire_text(u"a\r\nb\r\nc \u00E9\u20AC")}}},
        {{{"text/plain", bytes_of("plain\n")}}, {{13, wire_text(u"plain\r\n")}}},
        {{{"STRING", Bytes{'c', 'a', 'f', 0xE9}}}, {{13, wire_text(u"caf\u00E9")}}},
        {{{"text/rtf", rtf}}, {{512, with_two_zeros(rtf)}}},
        {{{"image/png", x11_test::encoded(picture, "PNG")}}, {{8, dib_of(picture)}}},
        {{{"image/bmp", x11_test::encoded(picture, "BMP")}}, {{8, dib_of(picture)}}},
        {{{"text/plain", bytes_of("both")}, {"image/png", x11_test::encoded(picture, "PNG")}},
         {{13, wire_text(u"both")}, {8, dib_of(picture)}}},
        // A file manager's file list, with its text: none of it is sent.
        {{{"text/uri-list", bytes_of("file:///etc/hostname\r\n")}, {"text/plain", bytes_of("/etc/hostname")}}, {}},
        {{{"x-special/gnome-copied-files", bytes_of("copy\nfile:///etc/hostname")}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.sent, copy_and_see_sent(c.copied)) << c.copied.begin()->first.toStdString();
}

TEST_F(SessionClipboard, OffersWhatArrivesAndDoesNotSendItBack)
{
    ASSERT_NO_FATAL_FAILURE(open_client());
    const Bytes rtf = bytes_of("{\\rtf1 x}");
    const QImage picture = x11_test::test_picture();
    const size_t changes_seen = m_host->count_log(Half::client, "Received clipboard-update event...");
    ASSERT_NO_FATAL_FAILURE(receive_update({{13, wire_text(u"a\r\nb \u00E9\u20AC")}, {512, with_two_zeros(rtf)},
                                            {8, dib_of(picture)}}));
    ASSERT_EQ(0u, m_host->count_log(Half::client, "Added to clipboard with result 0"));

    const QMimeData* content = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(nullptr, content);
    EXPECT_EQ((QStringList{"application/rtf", "image/png", "text/plain", "text/plain;charset=utf-8", "text/rtf"}),
              [&] {
                  QStringList formats = content->formats();
                  formats.sort();
                  return formats;
              }());
    EXPECT_EQ(QString::fromUtf8("a\nb \u00E9\u20AC"), QGuiApplication::clipboard()->text());
    EXPECT_EQ(bytes_of("a\nb \xC3\xA9\xE2\x82\xAC"), bytes_from(content->data("text/plain;charset=utf-8")));
    EXPECT_EQ(rtf, bytes_from(content->data("text/rtf")));
    EXPECT_TRUE(x11_test::same_pixels(picture, x11_test::decoded(bytes_from(content->data("image/png")))));

    // What arrived is the offer's own: it never counts as a copy. The next
    // change the half hears of is the user's.
    const size_t before = m_host->sent_count(Half::client);
    const size_t finished = m_host->count_log(Half::client, kFinished);
    copy_elsewhere({{"text/plain", bytes_of("mine")}});
    ASSERT_TRUE(pump_until_logged(kFinished, finished + 1));
    EXPECT_EQ(changes_seen + 1, m_host->count_log(Half::client, "Received clipboard-update event..."));
    EXPECT_EQ((std::map<uint32_t, Bytes>{{13, wire_text(u"mine")}}), update_sent_since(before));
}

// The image bound holds both ways, as on X11; an update whose only format
// is refused still ends what was on the clipboard before it.
TEST_F(SessionClipboard, KeepsTheImageBoundBothWays)
{
    ASSERT_NO_FATAL_FAILURE(open_client());
    const char* const refusal = "Image size is larger than maximum allowed. [21600000]";
    QImage large(3000, 2400, QImage::Format_RGB32);  // 3000 x 2400 x 3 is past 20 MiB
    large.fill(Qt::darkCyan);
    EXPECT_TRUE(copy_and_see_sent({{"image/png", x11_test::encoded(large, "PNG")}}).empty());
    EXPECT_EQ(1u, m_host->count_log(Half::client, refusal));

    copy_elsewhere({{"text/plain", bytes_of("before the update")}});
    Bytes dib = dib_of(x11_test::test_picture());
    dib.resize(40);
    dib[4] = 0xB8, dib[5] = 0x0B, dib[8] = 0x60, dib[9] = 0x09;  // 3000 x 2400
    dib.resize(40 + size_t(9000) * 2400, 0);
    const size_t handled = lines_starting(kAdded);
    m_host->inject(Half::client, clipboard_test::make_datagram(Header{0, 0, 0, 0, 0, 1}, {}));
    for (auto& datagram : clipboard_test::clip_data_message(8, clipboard_test::zlib_compress(dib), 1))
        m_host->inject(Half::client, std::move(datagram));
    ASSERT_TRUE(pump_until([&] { return lines_starting(kAdded) >= handled + 1; }, "the bitmap handled"));
    EXPECT_EQ(2u, m_host->count_log(Half::client, refusal));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)->formats().isEmpty());
}

// Another program's type list is bounded before anything reads it: by the
// number of types and by the UTF-16 units of their names (Qt's strings).
// Past either bound nothing of it is sent; the session's clipboard goes on.
TEST_F(SessionClipboard, IgnoresACopyPastTheBoundOnItsTypeList)
{
    ASSERT_NO_FATAL_FAILURE(open_client());
    const QString text = QStringLiteral("text/plain");  // 10 units
    const qsizetype longest = (SessionClipboardQt::kMostTypeUnits - text.size()) / 96;
    struct Case {
        const char* name;
        int others;          // types besides the text
        qsizetype length;    // of each of their names
        bool sent;
    } cases[] = {
        {"as many types as allowed", SessionClipboardQt::kMostTypes - 1, 32, true},
        {"one type too many", SessionClipboardQt::kMostTypes, 32, false},
        {"thousands of types", 3000, 32, false},
        {"names within the bound", 96, longest, true},
        {"names one unit past it", 96, longest + 1, false},
        {"one name past it", 1, SessionClipboardQt::kMostTypeUnits, false},
    };
    for (const auto& c : cases) {
        std::map<QString, Bytes> copied{{text, bytes_of(c.name)}};
        for (int i = 0; i < c.others; ++i) {
            QString type = QStringLiteral("application/x-crowd-%1-").arg(i, 4, 10, QLatin1Char('0'));
            type += QString(c.length - type.size(), QLatin1Char('x'));
            copied[type] = bytes_of("crowd");
        }
        const std::map<uint32_t, Bytes> expected =
            c.sent ? std::map<uint32_t, Bytes>{{13, wire_text(std::u16string(c.name, c.name + strlen(c.name)))}}
                   : std::map<uint32_t, Bytes>{};
        EXPECT_EQ(expected, copy_and_see_sent(copied)) << c.name;
    }
    EXPECT_EQ((std::map<uint32_t, Bytes>{{13, wire_text(u"after the crowd")}}),
              copy_and_see_sent({{text, bytes_of("after the crowd")}}));
}

// A call of the plug-in waits for the clipboard's thread; stop ends it, even
// while that thread does not answer (the plug-in's exit may run on it).
TEST_F(SessionClipboard, StopEndsCallsWaitingForTheClipboardThread)
{
    const sHALV_DESKTOP_CLIPBOARD* table = halv_desktop_clipboard();
    ASSERT_NE(nullptr, table);
    table->start(table->context);
    auto ignore = [](void*, const void*, uint64_t) {};
    int32_t listed = 0, waited = -1;
    std::thread lister([&] { listed = table->list(table->context, ignore, nullptr); });
    std::thread waiter([&] { waited = table->wait_for_change(table->context); });
    // This thread answers nothing meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (SessionClipboardQt::waitingCalls() != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(1, SessionClipboardQt::waitingCalls()) << "the list call never waited for this thread";
    table->stop(table->context);
    lister.join();
    waiter.join();
    EXPECT_EQ(HALV_DESKTOP_CLIPBOARD_STOPPED, listed);
    EXPECT_EQ(0, waited);

    // Started again, a call from another thread is answered here.
    table->start(table->context);
    std::atomic<bool> answered{false};
    std::thread again([&] {
        listed = table->list(table->context, ignore, nullptr);
        answered = true;
    });
    EXPECT_TRUE(pump_until([&] { return answered.load(); }, "the list call's answer"));
    again.join();
    EXPECT_EQ(HALV_DESKTOP_CLIPBOARD_OK, listed);

    // Without an offer there is nothing to find; the plug-in keeps X11.
    m_offer.reset();
    EXPECT_EQ(nullptr, halv_desktop_clipboard());
}

}  // namespace
