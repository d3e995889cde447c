/*
 * Applies a skin style sheet, read from "<name>.asz" in the chosen or fallback folder, to a target
 * widget, and keeps a combo box in step with it. Each setter goes through Change, which ignores an
 * equal value and otherwise reapplies the sheet and emits Changed; BindSkinSelector refills its
 * list on Changed. Apply remembers the sheet in use so an unchanged sheet is not set again. It
 * records the widgets' size limits before the first sheet and puts them back when the sheet goes
 * away.
 */
#include "SkinManager.h"

#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QWidget>

#include <algorithm>

namespace {
const QString SkinSuffix = QStringLiteral(".asz");

// Case-insensitive, so "Blue.ASZ" gives "Blue"; a name without the suffix is returned unchanged.
QString WithoutSuffix(const QString &name) {
    return name.endsWith(SkinSuffix, Qt::CaseInsensitive) ? name.chopped(SkinSuffix.size()) : name;
}
} // namespace

SkinManager::SkinManager(QWidget *target, QString fallbackFolder, QObject *parent)
    : QObject(parent)
    , m_target(target)
    , m_fallback(std::move(fallbackFolder)) {}

// Setting a field to the value it already holds neither reapplies the sheet nor emits Changed.
template <typename T> void SkinManager::Change(T &field, T value) {
    if (value == field)
        return;
    field = std::move(value);
    Apply();
    Q_EMIT Changed();
}

void SkinManager::SetDirectory(const QString &folder) {
    Change(m_directory, folder);
}

// A chosen folder that has since vanished, or is not a folder, falls back to m_fallback.
QString SkinManager::EffectiveFolder() const {
    if (!m_directory.isEmpty() && QFileInfo(m_directory).isDir())
        return m_directory;
    return m_fallback;
}

void SkinManager::SetSkinName(const QString &name) {
    Change(m_skinName, WithoutSuffix(name));
}

void SkinManager::SetActive(bool active) {
    Change(m_active, active);
}

QStringList SkinManager::SkinNames() const {
    // Picked by their suffix here rather than by a "*.asz" name filter, which
    // QDir matches (case-insensitively) through a regular expression: the
    // window's start would compile one for this list alone.
    const QFileInfoList files = QDir(EffectiveFolder()).entryInfoList(QDir::Files | QDir::Readable);
    QStringList names;
    for (const QFileInfo &file : files) {
        if (file.fileName().endsWith(SkinSuffix, Qt::CaseInsensitive))
            names << WithoutSuffix(file.fileName());
    }
    // Numeric mode puts "Skin2" before "Skin10"; case-insensitivity puts "blue" and "Blue" side by
    // side.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    return names;
}

// A missing or unreadable skin file yields an empty sheet, the same result as inactive skinning,
// so the platform look returns.
void SkinManager::Apply() {
    QString sheet;
    if (m_active && !m_skinName.isEmpty()) {
        QFile file(QDir(EffectiveFolder()).filePath(m_skinName + SkinSuffix));
        if (file.open(QIODevice::ReadOnly))
            sheet = QString::fromUtf8(file.readAll());
    }
    // Leaving an unchanged sheet alone avoids restyling every control, and also keeps SaveSizes
    // from running again while a sheet is on.
    if (sheet == m_applied)
        return;
    if (m_target) {
        // Size limits are recorded only when going from no sheet to a sheet, so switching directly
        // between skins keeps the limits from before any skin.
        if (m_applied.isEmpty())
            SaveSizes();
        m_target->setStyleSheet(sheet);
        if (sheet.isEmpty())
            RestoreSizes();
    }
    m_applied = sheet;
}

void SkinManager::SaveSizes() {
    m_sizes.clear();
    // The target itself is put first so its own limits are restored too; QPointer lets
    // RestoreSizes skip widgets destroyed since.
    QList<QWidget *> widgets = m_target->findChildren<QWidget *>();
    widgets.prepend(m_target);
    for (QWidget *widget : std::as_const(widgets))
        m_sizes.push_back({widget, widget->minimumSize(), widget->maximumSize()});
}

void SkinManager::RestoreSizes() {
    // Qt leaves the sizes a sheet set (min-height and the like) behind when the
    // sheet goes, so buttons would stay a skin's height.
    for (const SavedSizes &saved : std::as_const(m_sizes)) {
        if (saved.widget) {
            saved.widget->setMinimumSize(saved.minimum);
            saved.widget->setMaximumSize(saved.maximum);
        }
    }
    m_sizes.clear();
}

// Index 0, "No skin", carries no data; each skin entry carries its name as data. When skinning is
// inactive, or the current name is not in the folder, the current index is 0, or findData returns
// -1 and std::max turns it into 0. The QSignalBlocker keeps the rebuild from emitting the combo's
// own signals.
void BindSkinSelector(QComboBox *selector, SkinManager *manager) {
    const auto refill = [selector, manager] {
        const QSignalBlocker blocker(selector);
        selector->clear();
        selector->addItem(QStringLiteral("No skin"));
        const QStringList names = manager->SkinNames();
        for (const QString &name : names)
            selector->addItem(name, name);
        const int current = manager->Active() ? selector->findData(manager->SkinName()) : 0;
        selector->setCurrentIndex(std::max(current, 0));
    };
    refill();
    QObject::connect(manager, &SkinManager::Changed, selector, refill);
    // When skinning was off, SetSkinName applies nothing new (the sheet stays empty) and SetActive
    // then applies the named skin. When skinning was already on, SetSkinName switches the sheet
    // itself. Each real change emits Changed, which refills the list.
    QObject::connect(selector, &QComboBox::activated, manager, [selector, manager](int index) {
        const QString name = selector->itemData(index).toString();
        if (name.isEmpty()) {
            manager->SetActive(false);
        } else {
            manager->SetSkinName(name);
            manager->SetActive(true);
        }
    });
}
