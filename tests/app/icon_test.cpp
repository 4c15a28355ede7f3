// SPDX-License-Identifier: GPL-3.0-or-later
// The program icon as the desktop gets it: the window icon holds every size
// the package installs, each the very image installed for that size (both
// drawn by scripts/make_icon.py from one drawing), so a desktop that shows
// it large takes a large image instead of blowing up the 32 x 32 one.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QWidget>

#include "tests/support/netns.h"
#include "tests/support/pump.h"

using namespace tavrix_test;

TEST(Icon, TheWindowIconHoldsEveryInstalledSize) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    const platform::HWND main = OpenMain();
    const QIcon icon = Frame(main)->windowIcon();
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        const QImage installed(QString(TAVRIX_SOURCE_DIR "/app/icons/tavrix-%1.png").arg(size));
        ASSERT_EQ(installed.size(), QSize(size, size));
        // A pixmap keeps its colours premultiplied by their opacity.
        EXPECT_EQ(icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  installed.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    CloseMain(main);
}
