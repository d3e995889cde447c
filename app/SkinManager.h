#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

class QComboBox;
class QWidget;

// The window's look: a skin is a Qt style sheet kept in a file "<name>.asz" in
// the skin folder. While active, the current skin's sheet is applied to the
// target window and all its controls; inactive, the platform look returns at
// once. There are no built-in skins; a sheet may use the program's check mark
// images ":/skin/tick-light.svg" and ":/skin/tick-dark.svg".
class SkinManager : public QObject {
    Q_OBJECT
public:
    // `target` (not owned) receives the style sheet. `fallbackFolder` is where
    // skins are looked for until a folder has been chosen.
    SkinManager(QWidget *target, QString fallbackFolder, QObject *parent = nullptr);

    // The chosen folder; empty until SetDirectory was called.
    QString Directory() const { return m_directory; }
    // Makes `folder` the skin folder (the caller checks that it exists).
    void SetDirectory(const QString &folder);
    // The folder skins are read from: the chosen one, else the fallback.
    QString EffectiveFolder() const;

    // The current skin's name, without ".asz" (a trailing ".asz" is dropped).
    QString SkinName() const { return m_skinName; }
    void SetSkinName(const QString &name);

    bool Active() const { return m_active; }
    void SetActive(bool active);

    // The names of the skins in EffectiveFolder(), sorted by name.
    QStringList SkinNames() const;

    // The style sheet now applied to the target; empty when none is.
    QString AppliedStyleSheet() const { return m_applied; }

Q_SIGNALS:
    // Folder, name or active flag changed.
    void Changed();

private:
    // Sets the folder, name or active flag; when the value differs, reapplies
    // the sheet and emits Changed.
    template <typename T> void Change(T &field, T value);
    void Apply();

    QPointer<QWidget> m_target;
    QString m_fallback;
    QString m_directory;
    QString m_skinName = QStringLiteral("BlueIce");
    bool m_active = false;
    QString m_applied;

    // The size limits of the target and its controls before a sheet was applied.
    struct SavedSizes {
        QPointer<QWidget> widget;
        QSize minimum;
        QSize maximum;
    };
    void SaveSizes();
    void RestoreSizes();
    std::vector<SavedSizes> m_sizes;
};

// Keeps `selector` listing the skins of `manager` plus a first "No skin" choice.
// Choosing a skin makes it current and switches skinning on, choosing "No skin"
// switches it off; the list follows the manager when that changes.
void BindSkinSelector(QComboBox *selector, SkinManager *manager);
