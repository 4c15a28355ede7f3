// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the network tools share: Windows Sockets started, no
// message box recorded and no settings file at the start, the timers back at
// their real pace at the end, a tool dialog opened as the main window opens
// it, the reply field's text as the user sees it, and the status line's
// history.
#pragma once

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <cstdio>
#include <string>

#include "platform/profile.h"
#include "platform/testing.h"
#include "platform/sockets.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "tests/support/pump.h"
#include "tests/support/scripted_server.h"
#include "tests/support/status_log.h"

namespace tavrix_test {

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::WSADATA data;
        ASSERT_EQ(platform::WSAStartup(0x0101, &data), 0);
        std::remove(SettingsFile().c_str());
        platform::testing::ClearMessageBoxes();
    }
    void TearDown() override {
        platform::testing::SetTimerScale(1);
        if (platform::IsWindow(dialog)) platform::DestroyWindow(dialog);
        PumpFor(std::chrono::milliseconds(10));
        platform::WSACleanup();
    }

    platform::HWND Open(int templateId, platform::DLGPROC proc) {
        dialog = platform::CreateDialogParamA(Instance(), templateId, 0, proc, 0);
        shell::SetToolSlot(templateId, dialog);
        return dialog;
    }
    // The close box: the dialog saves its settings and goes.
    void Close() {
        CloseBox(dialog);
        PumpFor(std::chrono::milliseconds(10));
    }

    // The reply field's text exactly as it stands in the field, in UTF-8.
    std::string Reply() const {
        auto* edit = qobject_cast<QPlainTextEdit*>(Widget(dialog, resources::IDC_REPLY));
        return edit ? edit->toPlainText().toStdString() : "";
    }
    std::string Status() const { return Text(dialog, resources::IDC_STATUS); }
    std::vector<std::string> Statuses() const { return log.Of(dialog, resources::IDC_STATUS); }

    // Runs the loop until `server` has served `n` connections to their end.
    static bool Served(const ScriptedServer& server, std::size_t n) {
        return PumpUntil([&] { return server.WaitFinished(n, std::chrono::milliseconds(0)); });
    }

    static std::string Ini(const char* section, const char* key) {
        char value[1024];
        platform::GetPrivateProfileStringA(section, key, "(missing)", value, sizeof value, SettingsFile().c_str());
        return value;
    }

    platform::HWND dialog = 0;
    StatusLog log;
};

}  // namespace tavrix_test
