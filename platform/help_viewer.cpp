// SPDX-License-Identifier: GPL-3.0-or-later
// The help viewer: HTML pages installed with the program, shown in a window
// of our own. It needs no browser and no network, and a help file name keeps
// working as the program's callers know it ("NAME.hlp").

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

#include "platform/detail/observed.h"
#include "platform/detail/queue.h"
#include "platform/detail/window_registry.h"
#include "platform/frame.h"
#include "platform/system.h"
#include "platform/testing.h"

#ifndef PLATFORM_INSTALL_DATADIR
#define PLATFORM_INSTALL_DATADIR "/usr/share"
#endif

namespace platform {
namespace {

// "tavrix.hlp" -> "tavrix": the folder name under share/.
QString helpName(const std::string& file) {
    return QFileInfo(QString::fromUtf8(file.c_str())).completeBaseName();
}

// The contents page of help `name`: share/NAME/help/index.html in the nearest
// folder above the executable that has one (the install prefix of an
// installed program, wherever it was installed, or the build tree), else
// under the prefix the program was configured for.
QString findContents(const QString& name) {
    if (name.isEmpty()) return {};
    const QString relative = QStringLiteral("share/%1/help/index.html").arg(name);
    QDir dir(QCoreApplication::applicationDirPath());
    for (;;) {
        const QString candidate = dir.filePath(relative);
        if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
        if (!dir.cdUp()) break;
    }
    const QString installed = QStringLiteral(PLATFORM_INSTALL_DATADIR "/%1/help/index.html").arg(name);
    return QFileInfo(installed).isFile() ? installed : QString();
}

class HelpWindow : public QWidget {
public:
    HelpWindow() {
        setObjectName(QStringLiteral("HelpWindow"));
        browser_ = new QTextBrowser(this);
        // Every link is ours to follow: pages in the viewer, anything else
        // (a web address) to the desktop's opener.
        browser_->setOpenLinks(false);
        auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
        auto* back = new QPushButton(QStringLiteral("&Back"), this);
        auto* forward = new QPushButton(QStringLiteral("&Forward"), this);
        back->setEnabled(false);
        forward->setEnabled(false);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(contents);
        buttons->addWidget(back);
        buttons->addWidget(forward);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(buttons);
        layout->addWidget(browser_);
        // A page's width of text, on whatever screen there is.
        QSize size(720, 560);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
        resize(size);

        connect(contents, &QPushButton::clicked, this, [this] { showContents(); });
        connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
        connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
        connect(browser_, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
        connect(browser_, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
        connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { follow(url); });
        connect(browser_, &QTextBrowser::sourceChanged, this,
                [this] { setWindowTitle(browser_->documentTitle()); });
        new QShortcut(QKeySequence::Back, this, [this] { browser_->backward(); });
        new QShortcut(QKeySequence::Forward, this, [this] { browser_->forward(); });
        new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { close(); });
    }

    void setContents(const QString& path) { contents_ = QUrl::fromLocalFile(path); }
    void showContents() { browser_->setSource(contents_); }

private:
    void follow(const QUrl& url) {
        const QUrl target = browser_->source().resolved(url);
        if (target.isLocalFile()) {
            browser_->setSource(target);
        } else {
            const std::string address = target.toString().toStdString();
            ShellExecuteA(0, "open", address.c_str(), nullptr, nullptr, 0);
        }
    }

    QTextBrowser* browser_ = nullptr;
    QUrl contents_;
};

QPointer<HelpWindow>& viewer() {
    static QPointer<HelpWindow> v;
    return v;
}

// Returns false when the help is not installed.
bool showHelp(HWND owner, const std::string& file) {
    const QString contents = findContents(helpName(file));
    if (contents.isEmpty()) return false;
    if (!viewer()) {
        viewer() = new HelpWindow;
        // The viewer belongs to the window that asked for it, without staying
        // on top of it: it goes when that window goes, and wears its icon.
        if (detail::Window* w = detail::findTopLevel(owner); w && w->frame) {
            viewer()->setWindowIcon(w->frame->windowIcon());
            QObject::connect(w->frame.data(), &QObject::destroyed, viewer().data(), [] { delete viewer().data(); });
        }
    }
    viewer()->setContents(contents);
    viewer()->showContents();
    viewer()->show();
    viewer()->raise();
    viewer()->activateWindow();
    return true;
}

}  // namespace

BOOL WinHelpA(HWND owner, const char* file, UINT command, std::uintptr_t) {
    const std::string target = file ? file : "";
    if (detail::dryRunShell()) return TRUE;
    if (command == HELP_QUIT) {
        detail::runOnUi([] {
            if (viewer()) viewer()->close();
        });
        return TRUE;
    }
    if (detail::onUi<bool>([&] { return showHelp(owner, target); })) return TRUE;
    const std::string text = "The help pages (" + target + ") are not installed: no share/" +
                             helpName(target).toStdString() + "/help/index.html was found beside the program or in " +
                             PLATFORM_INSTALL_DATADIR + ".";
    MessageBoxA(owner, text.c_str(), "Help", MB_ICONEXCLAMATION);
    return FALSE;
}

namespace testing {
void* HelpWindow() {
    return detail::onUi<void*>([]() -> void* {
        return viewer() && viewer()->isVisible() ? static_cast<QWidget*>(viewer().data()) : nullptr;
    });
}
}  // namespace testing

}  // namespace platform
