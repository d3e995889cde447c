#include "ErrorBox.h"

#include "DialogService.h"
#include "OravineError.h"

#include <QGuiApplication>

QString ApplicationTitle() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Oravine") : name;
}

QString ErrorBoxText(const QString &message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

namespace {
std::function<void(const QString &)> &ErrorBoxObserver() {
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
    Dialogs().ShowError(parent, ApplicationTitle(), ErrorBoxText(message));
}

QString CurrentExceptionMessage() {
    try {
        throw;
    } catch (const OravineError &error) {
        return error.Message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        // Anything else is a programming error; still keep the program running.
        return QStringLiteral("Unknown error");
    }
}

void ShowCurrentException(QWidget *parent) {
    ShowErrorBox(CurrentExceptionMessage(), parent);
}
