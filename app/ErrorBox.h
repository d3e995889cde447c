#pragma once

#include "ErrorText.h"

#include <QString>

#include <exception>
#include <functional>

class QWidget;

// The title of every general error box.
QString ApplicationTitle();

// The general error handling: an error box titled with the application title,
// with the error icon, showing ErrorBoxText(message) (also on standard error).
// Returns at once; see OpenErrorBox.
void ShowErrorBox(const QString &message, QWidget *parent = nullptr);

// Shows the message of the exception in flight; call only inside a catch block.
void ShowCurrentException(QWidget *parent = nullptr);

// Tells `observer` the message of every general error box before it opens, so
// the window can keep it in its history; an empty function stops that.
void SetErrorBoxObserver(std::function<void(const QString &message)> observer);

// Runs `handler`; an OravineError or std::exception escaping it goes to the
// general error handling and the program goes on.
template <class Handler> void RunGuarded(Handler &&handler, QWidget *parent = nullptr) {
    try {
        handler();
    } catch (...) {
        ShowCurrentException(parent);
    }
}
