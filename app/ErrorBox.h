#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

// The title of every general error box.
QString ApplicationTitle();

// The text the general error handling shows: the message, with a full stop
// appended when its last character ranks above '.' in character code.
QString ErrorBoxText(const QString &message);

// The general error handling: an error box titled with the application title,
// with the error icon, showing ErrorBoxText(message). Returns when it is closed.
void ShowErrorBox(const QString &message, QWidget *parent = nullptr);

// Shows the message of the exception in flight; call only inside a catch block.
void ShowCurrentException(QWidget *parent = nullptr);

// The message of the exception in flight, as the error box shows it before its
// full stop; call only inside a catch block.
QString CurrentExceptionMessage();

// Tells `observer` the message of every general error box before it shows, so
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
