/*
 * Reports errors in one general way: an optional observer hears each message first, then an error
 * box opens with the application title. ShowCurrentException turns the exception in flight into
 * that message.
 */
#include "ErrorBox.h"

#include "DialogService.h"
#include "OravineError.h"

#include <QGuiApplication>

QString ApplicationTitle() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Oravine") : name;
}

namespace {
std::function<void(const QString &)> &ErrorBoxObserver() {
    // Built on first use; an empty function means there is no observer.
    static std::function<void(const QString &)> observer;
    return observer;
}
} // namespace

void SetErrorBoxObserver(std::function<void(const QString &message)> observer) {
    ErrorBoxObserver() = std::move(observer);
}

void ShowErrorBox(const QString &message, QWidget *parent) {
    if (ErrorBoxObserver())
        ErrorBoxObserver()(message);
    OpenErrorBox(parent, ApplicationTitle(), ErrorBoxText(message));
}

void ShowCurrentException(QWidget *parent) {
    try {
        // Rethrows the exception being handled so its type can be sorted; called outside a catch
        // block, this would call std::terminate.
        throw;
    } catch (const OravineError &error) {
        ShowErrorBox(error.Message(), parent);
    } catch (const std::exception &error) {
        ShowErrorBox(QString::fromUtf8(error.what()), parent);
    } catch (...) {
        // Anything else is a programming error; still keep the program running.
        ShowErrorBox(QStringLiteral("Unknown error"), parent);
    }
}
