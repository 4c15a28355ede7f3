// SPDX-License-Identifier: GPL-3.0-or-later
// Winsock Info, the adapter address box, About and Help as a user meets them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>

#include <sys/resource.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "app/main_window.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "resources/ids.h"
#include "resources/project.h"
#include "shell/conventions.h"
#include "sysinfo/system_info.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

// Sets the soft limit on open files for the rest of the scope (raising the
// hard one too where that is allowed, as it is for root).
class FileLimit {
public:
    explicit FileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit changed = saved_;
        changed.rlim_cur = soft;
        changed.rlim_max = std::max(soft, saved_.rlim_max);
        applied_ = ::setrlimit(RLIMIT_NOFILE, &changed) == 0;
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool Applied() const { return applied_; }

private:
    rlimit saved_{};
    bool applied_ = false;
};

std::string KernelRelease() {
    utsname u{};
    ::uname(&u);
    return u.release;
}

HWND OpenWinsockInfo() {
    HWND dialog = CreateDialogParamA(Instance(), IDD_WINSOCK, 0, sysinfo::WinsockInfoProc, 0);
    EXPECT_NE(dialog, 0u);
    shell::SetToolSlot(IDD_WINSOCK, dialog);
    return dialog;
}

}  // namespace

// The fields show the layer's record as it stands when they are filled: the
// socket limit follows the process's open-file limit, within 16 bits.
TEST(WinsockInfo, FieldsShowTheLayerAsItIsNowAndRefreshReadsThemAgain) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    HWND dialog = 0;
    {
        FileLimit limit(1000);
        ASSERT_TRUE(limit.Applied());
        dialog = OpenWinsockInfo();
        EXPECT_EQ(Text(dialog, IDC_WINSOCK_VERSION), "257");
        EXPECT_EQ(Text(dialog, IDC_WINSOCK_MAXUDP), "65507");
        EXPECT_EQ(Text(dialog, IDC_WINSOCK_MAXSOCKETS), "1000");
        EXPECT_EQ(Text(dialog, IDC_WINSOCK_DESCRIPTION), data.szDescription);
        EXPECT_NE(Text(dialog, IDC_WINSOCK_DESCRIPTION), "");
        EXPECT_NE(Text(dialog, IDC_WINSOCK_SYSTEM).find(KernelRelease()), std::string::npos)
            << Text(dialog, IDC_WINSOCK_SYSTEM);
    }
    if (FileLimit limit(70000); limit.Applied()) {
        Click(dialog, IDC_WINSOCK_REFRESH);
        EXPECT_EQ(Text(dialog, IDC_WINSOCK_MAXSOCKETS), "65535") << "the field has 16 bits";
    }
    {
        FileLimit limit(256);
        // Refresh is the default button: Enter presses it.
        Activate(dialog);
        ASSERT_TRUE(PumpUntil([&] { return shell::ActiveDialog() == dialog; }));
        PressKey(dialog, IDC_WINSOCK_REFRESH, Qt::Key_Return);
        EXPECT_TRUE(PumpUntil([&] { return Text(dialog, IDC_WINSOCK_MAXSOCKETS) == "256"; }));
    }
    Click(dialog, IDC_CLOSE);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(shell::ToolSlot(IDD_WINSOCK), 0u);
    WSACleanup();
}

TEST(WinsockInfo, FailedStartUpShowsItsErrorAndLeavesTheFields) {
    platform::testing::ClearMessageBoxes();
    platform::testing::SetStartupRefused(WSASYSNOTREADY);
    HWND dialog = OpenWinsockInfo();
    auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Network subsystem is not ready yet.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].owner, dialog);
    for (int id : {IDC_WINSOCK_VERSION, IDC_WINSOCK_DESCRIPTION, IDC_WINSOCK_SYSTEM, IDC_WINSOCK_MAXSOCKETS,
                   IDC_WINSOCK_MAXUDP})
        EXPECT_EQ(Text(dialog, id), "Static");

    platform::testing::SetStartupRefused(0);
    Click(dialog, IDC_WINSOCK_REFRESH);
    EXPECT_EQ(Text(dialog, IDC_WINSOCK_VERSION), "257");
    platform::testing::SetStartupRefused(WSASYSNOTREADY);
    Click(dialog, IDC_WINSOCK_REFRESH);
    platform::testing::SetStartupRefused(0);
    EXPECT_EQ(platform::testing::MessageBoxes().size(), 2u);
    EXPECT_EQ(Text(dialog, IDC_WINSOCK_VERSION), "257") << "a failed refresh keeps what was shown";
    CloseBox(dialog);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(shell::ToolSlot(IDD_WINSOCK), 0u);
}

// Each fill starts the sockets layer and cleans it up again; the main
// window's own start must outlive any number of them.
TEST(WinsockInfo, RefreshesLeaveTheMainWindowsStartUpInForce) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    HWND main = OpenMain();
    Click(main, IDC_WINSOCK);
    HWND dialog = shell::ToolSlot(IDD_WINSOCK);
    ASSERT_NE(dialog, 0u);
    // It opens at the main window's client area, not wherever it likes.
    RECT m{}, d{};
    GetWindowRect(main, &m);
    GetWindowRect(dialog, &d);
    EXPECT_GE(d.left, m.left);
    EXPECT_GE(d.top, m.top);
    EXPECT_LT(d.top, m.bottom);
    for (int i = 0; i < 3; ++i) Click(dialog, IDC_WINSOCK_REFRESH);
    Click(dialog, IDC_CLOSE);
    EXPECT_EQ(shell::ToolSlot(IDD_WINSOCK), 0u);

    platform::testing::ClearMessageBoxes();
    Click(main, IDC_HOSTLOOKUP);
    HWND resolver = shell::ToolSlot(IDD_RESOLVER);
    TypeText(resolver, IDC_RESOLVER_HOST, "localhost");
    Click(resolver, IDC_RESOLVER_RESOLVE);
    ASSERT_TRUE(PumpUntil([&] { return Enabled(resolver, IDC_RESOLVER_RESOLVE); }));
    EXPECT_EQ(Text(resolver, IDC_RESOLVER_NAME), "localhost");
    EXPECT_TRUE(platform::testing::MessageBoxes().empty()) << platform::testing::MessageBoxes()[0].text;
    CloseMain(main);
}

TEST(AdapterAddress, FormatsSixBytesInUpperCaseHex) {
    const std::uint8_t node[6] = {0x00, 0xA0, 0x24, 0x1B, 0x3C, 0x5D};
    EXPECT_EQ(sysinfo::AdapterAddressText(node), "MAC Address :  00-A0-24-1B-3C-5D");
    const std::uint8_t high[6] = {0xFF, 0xFE, 0x0A, 0x00, 0xC3, 0x01};
    EXPECT_EQ(sysinfo::AdapterAddressText(high), "MAC Address :  FF-FE-0A-00-C3-01");
}

namespace {

// What the main window's adapter command shows in the current namespace.
void ExpectAdapterBox(const char* expected) {
    HWND main = OpenMain();
    platform::testing::ClearMessageBoxes();
    Click(main, IDC_MAC);
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(boxes[0].caption, "Network Adapter");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(boxes[0].owner, main);
    CloseMain(main);
}

}  // namespace

TEST(AdapterAddress, OnlyLoopbackSaysThereIsNoAdapter) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    ExpectAdapterBox(sysinfo::kNoAdapterText);
}

// Links made in index order: a tunnel that is up but has no hardware address,
// a pair that is down, the adapter, and a later adapter that is up too.
TEST(AdapterAddress, ShowsTheFirstAdapterThatIsUpWithAHardwareAddress) {
    NamespaceSetup net;
    net.setUp = [](const std::string& ns) {
        const std::string ip = "ip -n " + ns + " ";
        ASSERT_EQ(0, Sh(ip + "tuntap add dev t0 mode tun && " + ip + "link set t0 up"));
        ASSERT_EQ(0, Sh(ip + "link add x0 address 02:00:00:00:00:01 type veth peer name x0p"));
        ASSERT_EQ(0, Sh(ip + "link add d0 address 00:a0:24:1b:3c:5d type veth peer name d0p"));
        ASSERT_EQ(0, Sh(ip + "link add e0 address 00:11:22:33:44:55 type veth peer name e0p"));
        ASSERT_EQ(0, Sh(ip + "link set d0 up && " + ip + "link set e0 up && " + ip + "link set e0p up"));
    };
    TAVRIX_IN_NETNS(net);
    ExpectAdapterBox("MAC Address :  00-A0-24-1B-3C-5D\n\nInterface: d0 (a virtual one: no network card is up)");
}

// A card (a device behind the link) with carrier comes first, then a card
// without, then any other link as before: a bridge, a veth, a tap. The
// namespace's links are veths; which of them stand for cards is told by
// sysfs, here one of the test's own mounted over /sys/class/net.
TEST(AdapterAddress, PrefersACardWithCarrier) {
    NamespaceSetup net;
    net.setUp = [](const std::string& ns) {
        const std::string ip = "ip -n " + ns + " ";
        // In index order: a bridge-like link (the first that is up), a card
        // without carrier (its other end is down), a card with carrier.
        ASSERT_EQ(0, Sh(ip + "link add br9 address 02:42:ac:11:00:01 type veth peer name br9p"));
        ASSERT_EQ(0, Sh(ip + "link add eth7 address 00:11:22:33:44:07 type veth peer name eth7p"));
        ASSERT_EQ(0, Sh(ip + "link add eth8 address 00:11:22:33:44:08 type veth peer name eth8p"));
        ASSERT_EQ(0, Sh(ip + "link set br9 up && " + ip + "link set eth7 up && " + ip + "link set eth8 up && " + ip +
                        "link set eth8p up"));
    };
    TAVRIX_IN_NETNS(net);
    // `ip netns exec` gave this process a mount namespace of its own.
    ASSERT_EQ(0, Sh("mount -t tmpfs tavrix-sysfs /sys/class/net && mkdir -p /sys/class/net/eth7/device "
                    "/sys/class/net/eth8/device"));
    struct Case {
        const char* what;
        const char* change;  // run before the box is asked for
        const char* box;
    };
    const Case cases[] = {
        {"a card with carrier", "", "MAC Address :  00-11-22-33-44-08\n\nInterface: eth8"},
        {"a card without carrier", "ip link set eth8 down",
         "MAC Address :  00-11-22-33-44-07\n\nInterface: eth7 (no link: no cable, or not connected)"},
        {"no card", "rmdir /sys/class/net/eth7/device",
         "MAC Address :  02-42-AC-11-00-01\n\nInterface: br9 (a virtual one: no network card is up)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.change) {
            ASSERT_EQ(0, Sh(c.change));
        }
        ExpectAdapterBox(c.box);
    }
    Sh("umount /sys/class/net");
}

TEST(AdapterAddress, ChoosesACardWithCarrierThenACardThenAnyLink) {
    const auto adapter = [](const char* name, int index, bool physical, bool carrier) {
        NetworkAdapter a;
        a.name = name;
        a.index = index;
        a.address = {0, 1, 2, 3, 4, static_cast<std::uint8_t>(index)};
        a.physical = physical;
        a.carrier = carrier;
        return a;
    };
    struct Case {
        std::vector<NetworkAdapter> adapters;
        const char* chosen;  // nullptr: none
    };
    const Case cases[] = {
        {{}, nullptr},
        {{adapter("docker0", 2, false, true), adapter("eth0", 5, true, true)}, "eth0"},
        {{adapter("eth1", 3, true, false), adapter("eth0", 5, true, true)}, "eth0"},
        {{adapter("veth1", 2, false, true), adapter("eth1", 3, true, false)}, "eth1"},
        {{adapter("tap1", 4, false, false), adapter("br0", 2, false, true)}, "br0"},
        {{adapter("eth2", 7, true, true), adapter("eth1", 6, true, true)}, "eth1"},
    };
    for (const Case& c : cases) {
        const std::optional<NetworkAdapter> chosen = ChooseNetworkAdapter(c.adapters);
        if (!c.chosen) {
            EXPECT_FALSE(chosen);
            continue;
        }
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->name, c.chosen);
    }
}

TEST(AdapterAddress, TimeBasedUuidsCarryTheNodeAndNeverRepeat) {
    UUID a, b;
    const RPC_STATUS first = UuidCreate(&a);
    const RPC_STATUS second = UuidCreate(&b);
    EXPECT_EQ(first, second);
    EXPECT_EQ(a.Data3 >> 12, 1) << "version 1: time-based";
    EXPECT_EQ(a.Data4[0] & 0xC0, 0x80) << "the RFC 4122 variant";
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
    if (first == RPC_S_UUID_LOCAL_ONLY) {
        EXPECT_EQ(a.Data4[2] & 1, 1) << "a made-up node is marked multicast";
    }
}

// ---- About --------------------------------------------------------------------------

namespace {

QWidget* AboutBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "About") return w;
    return nullptr;
}

QPushButton* Button(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Runs About modally, as the main window does, and acts on it from inside
// its loop once it shows; a watchdog closes it if the action does not.
INT_PTR RunAbout(HWND owner, const std::function<void(QWidget*)>& act, QStringList* texts = nullptr) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, texts] {
        QWidget* about = AboutBox();
        if (!about) return;
        poll->stop();
        if (texts)
            for (QLabel* l : about->findChildren<QLabel*>()) texts->push_back(l->text());
        act(about);
    });
    poll->start(20);
    QTimer::singleShot(10000, poll, [] {
        if (QWidget* about = AboutBox()) about->close();
    });
    const INT_PTR result = DialogBoxParamA(Instance(), IDD_ABOUT, owner, sysinfo::AboutProc, 0);
    delete poll;
    return result;
}

// A stand-in for the desktop's opener: records its arguments in a file.
class StandInOpener {
public:
    StandInOpener() {
        dir_ = SettingsDir() + "/opener-" + std::to_string(counter_++);
        std::filesystem::create_directories(dir_);
        WriteFile(dir_ + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + dir_ + "/opened'\n");
        std::filesystem::permissions(dir_ + "/xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        saved_ = path ? path : "";
        setenv("PATH", (dir_ + ":" + saved_).c_str(), 1);
        platform::testing::SetDryRunShell(false);
    }
    ~StandInOpener() {
        setenv("PATH", saved_.c_str(), 1);
        platform::testing::SetDryRunShell(true);
    }
    std::string Opened() const { return ReadFile(dir_ + "/opened"); }

private:
    static inline int counter_ = 0;
    std::string dir_;
    std::string saved_;
};

}  // namespace

TEST(About, WebPageAsksTheOpenerForTheProjectPageAndEndsTheDialog) {
    StandInOpener opener;
    QStringList texts;
    const INT_PTR result =
        RunAbout(0, [](QWidget* about) { QTest::mouseClick(Button(about, "Web Page"), Qt::LeftButton); }, &texts);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(AboutBox(), nullptr);
    EXPECT_TRUE(texts.contains("Tavrix"));
    EXPECT_TRUE(texts.contains("Version 1.06  (04/22/98)"));
    ASSERT_TRUE(PumpUntil([&] { return !opener.Opened().empty(); }, 10s));
    EXPECT_EQ(opener.Opened(), std::string(kProjectPage) + "\n");
    EXPECT_EQ(std::string(kProjectPage).rfind("https://", 0), 0u);
}

TEST(About, CloseButtonCloseBoxAndEnterEndIt) {
    StandInOpener opener;
    const std::function<void(QWidget*)> ways[] = {
        [](QWidget* about) { QTest::mouseClick(Button(about, "Close"), Qt::LeftButton); },
        [](QWidget* about) { about->close(); },
        [](QWidget* about) { QTest::keyClick(about->focusWidget() ? about->focusWidget() : about, Qt::Key_Return); },
    };
    for (const auto& way : ways) {
        EXPECT_EQ(RunAbout(0, way), 0);
        EXPECT_EQ(AboutBox(), nullptr);
    }
    PumpFor(100ms);
    EXPECT_EQ(opener.Opened(), "") << "only Web Page opens the page";
}

TEST(About, MissingOpenerSaysNoBrowserCouldBeStarted) {
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    const std::string empty = SettingsDir() + "/no-opener";
    std::filesystem::create_directories(empty);
    setenv("PATH", empty.c_str(), 1);
    platform::testing::SetDryRunShell(false);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_LE(ShellExecuteA(0, "open", kProjectPage, nullptr, nullptr, 0), 32u);
    platform::testing::ClearMessageBoxes();
    const INT_PTR result =
        RunAbout(0, [](QWidget* about) { QTest::mouseClick(Button(about, "Web Page"), Qt::LeftButton); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(AboutBox(), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s) << "the watchdog had to close it";
    // The user learns that nothing opened.
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, sysinfo::NoBrowserText());
    EXPECT_EQ(boxes[0].text, std::string("No web browser could be started to open ") + kProjectPage + ".");
    EXPECT_EQ(boxes[0].caption, "Error");
    setenv("PATH", saved.c_str(), 1);
    platform::testing::SetDryRunShell(true);
}

// The main window's About runs modally over it; the main window stays.
TEST(About, OpensFromTheMainWindow) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    HWND main = OpenMain();
    bool seen = false, mainHeldBack = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
        if (QWidget* about = AboutBox()) {
            seen = true;
            // Modal to its owner: the main window takes no click meanwhile.
            MouseClick(main, IDC_FINGER);
            mainHeldBack = shell::ToolSlot(IDD_FINGER) == 0;
            QTest::mouseClick(Button(about, "Close"), Qt::LeftButton);
        }
    });
    poll->start(20);
    Click(main, IDC_ABOUT);
    delete poll;
    EXPECT_TRUE(seen);
    EXPECT_TRUE(mainHeldBack);
    EXPECT_TRUE(IsWindow(main));
    CloseMain(main);
}

// ---- Help ---------------------------------------------------------------------------

namespace {

QTextBrowser* HelpBrowser() {
    auto* window = static_cast<QWidget*>(platform::testing::HelpWindow());
    return window ? window->findChild<QTextBrowser*>() : nullptr;
}

std::vector<QString> Links(const QTextDocument* doc) {
    std::vector<QString> links;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isAnchor() && !f.anchorHref().isEmpty() &&
                (links.empty() || links.back() != f.anchorHref()))
                links.push_back(f.anchorHref());
        }
    return links;
}

std::string FileName(const QUrl& url) { return QFileInfo(url.toLocalFile()).fileName().toStdString(); }

}  // namespace

// The help opens from the main window's Help menu with no network at all,
// and its contents lead to a page for every tool, each with what a user
// needs: what it does, its fields, its errors and the rights it needs.
TEST(Help, ContentsLeadToEveryToolsPageWithNoNetwork) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    platform::testing::SetDryRunShell(false);
    HWND main = OpenMain();
    SendMessageA(main, WM_COMMAND, IDM_HELP_TOPICS, 0);
    QTextBrowser* browser = HelpBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->window()->isVisible());
    EXPECT_EQ(FileName(browser->source()), "index.html");
    EXPECT_EQ(browser->window()->windowTitle(), "Tavrix Help");

    const std::vector<QString> contents = Links(browser->document());
    std::set<std::string> listed;
    for (const QString& link : contents) listed.insert(link.toStdString());
    struct Page {
        const char* file;
        const char* title;
        bool tool;
    };
    const Page pages[] = {
        {"main-window.html", "Tavrix Help: The main window", false},
        {"host-lookup.html", "Tavrix Help: Host Lookup", true},
        {"ping.html", "Tavrix Help: Ping", true},
        {"traceroute.html", "Tavrix Help: Traceroute", true},
        {"finger.html", "Tavrix Help: Finger", true},
        {"whois.html", "Tavrix Help: Whois", true},
        {"raw-connect.html", "Tavrix Help: Raw Connect", true},
        {"mail-check.html", "Tavrix Help: Mail Check", true},
        {"scanner.html", "Tavrix Help: Scanner", true},
        {"listener.html", "Tavrix Help: Listener", true},
        {"speed-check.html", "Tavrix Help: Speed Check", true},
        {"network-time.html", "Tavrix Help: Network Time", true},
        {"winsock-info.html", "Tavrix Help: Winsock Info", true},
        {"adapter-address.html", "Tavrix Help: Adapter Info", true},
        {"settings.html", "Tavrix Help: The settings file", false},
        {"command-line.html", "Tavrix Help: The command line", false},
        {"privileges.html", "Tavrix Help: Privileges", false},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.file);
        ASSERT_TRUE(listed.count(page.file)) << "not on the contents page";
        emit browser->anchorClicked(QUrl(page.file));
        EXPECT_EQ(FileName(browser->source()), page.file);
        EXPECT_EQ(browser->documentTitle().toStdString(), page.title);
        EXPECT_EQ(browser->window()->windowTitle().toStdString(), page.title);
        const QString text = browser->toPlainText();
        if (page.tool) {
            for (const char* heading : {"What it does", "Fields", "Errors", "Privileges"})
                EXPECT_TRUE(text.contains(heading)) << heading;
        }
        browser->backward();
        EXPECT_EQ(FileName(browser->source()), "index.html");
    }

    // A second request brings the same viewer back at its contents.
    emit browser->anchorClicked(QUrl("ping.html"));
    SendMessageA(main, WM_COMMAND, IDM_HELP_TOPICS, 0);
    EXPECT_EQ(HelpBrowser(), browser);
    EXPECT_EQ(FileName(browser->source()), "index.html");
    // The viewer goes with the main window.
    CloseMain(main);
    PumpUntil([] { return platform::testing::HelpWindow() == nullptr; }, 5s);
    EXPECT_EQ(platform::testing::HelpWindow(), nullptr);
    platform::testing::SetDryRunShell(true);
}

// No page points at a page or a picture that is not there; links that leave
// the help are web addresses for the desktop's browser.
TEST(Help, EveryLinkOfEveryPageLeadsSomewhere) {
    platform::testing::SetDryRunShell(false);
    ASSERT_TRUE(WinHelpA(0, sysinfo::kHelpFile, HELP_CONTENTS, 0));
    QTextBrowser* browser = HelpBrowser();
    ASSERT_NE(browser, nullptr);
    const QDir dir = QFileInfo(browser->source().toLocalFile()).dir();
    for (const QString& page : dir.entryList({"*.html"})) {
        SCOPED_TRACE(page.toStdString());
        browser->setSource(QUrl::fromLocalFile(dir.filePath(page)));
        EXPECT_FALSE(browser->documentTitle().isEmpty());
        for (const QString& link : Links(browser->document())) {
            const QUrl url(link);
            if (url.scheme() == "https" || url.scheme() == "http" || url.scheme() == "mailto") continue;
            const QString file = url.path();
            if (!file.isEmpty()) {
                EXPECT_TRUE(dir.exists(file)) << link.toStdString();
            }
        }
    }
    WinHelpA(0, sysinfo::kHelpFile, HELP_QUIT, 0);
    PumpUntil([] { return platform::testing::HelpWindow() == nullptr; }, 5s);
    EXPECT_EQ(platform::testing::HelpWindow(), nullptr);
    platform::testing::SetDryRunShell(true);
}

TEST(Help, HelpThatIsNotInstalledIsSaidSo) {
    platform::testing::SetDryRunShell(false);
    platform::testing::ClearMessageBoxes();
    EXPECT_FALSE(WinHelpA(0, "nothing-here.hlp", HELP_CONTENTS, 0));
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("not installed"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(platform::testing::HelpWindow(), nullptr);
    platform::testing::SetDryRunShell(true);
}
