// SPDX-License-Identifier: GPL-3.0-or-later
// Text between the platform's UTF-8 bytes and Qt's strings (text.cpp).
#pragma once

#include <QString>

#include <string>
#include <string_view>

class QLineEdit;
class QPlainTextEdit;

namespace platform::detail {

// Bytes that are not UTF-8 still show, each as a character of its own.
QString fromBytes(std::string_view s);
std::string toBytes(const QString& s);
// A one-line edit keeps the first line of whatever reaches it, and at most its
// limit of bytes (0: none), cut between characters.
void makeOneLine(QLineEdit* edit);
void setByteLimit(QLineEdit* edit, int bytes);
// Inserts received bytes at a multi-line edit's caret through `convert`; a
// character split between two pieces shows whole once its end arrives.
void insertReceived(QPlainTextEdit* edit, std::string_view piece, QString (*convert)(std::string_view));

}  // namespace platform::detail
