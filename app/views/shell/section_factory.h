#pragma once

#include "state/call_types.h"

#include <QHash>

#include <functional>

class AppModel;
class QWidget;

// Builds the screen of a section for the main window's detail area, anew each time the section
// is chosen. One builder per section; a section without one gets a placeholder screen that shows
// its title. A screen's navigation title is its windowTitle().
class SectionFactory
{
public:
    using Builder = std::function<QWidget *(AppModel &model)>;

    // The screens of the program: one registration per section (see the .cpp file).
    static SectionFactory standard();

    // Gives a section its builder; a later registration replaces an earlier one.
    void add(SidebarItem section, Builder builder);
    bool has(SidebarItem section) const { return m_builders.contains(section); }
    // The new screen, without a parent; the caller owns it.
    QWidget *build(SidebarItem section, AppModel &model) const;

    // The screen of a section that has none yet.
    // `model`: Not owned, may be null; the title follows its language.
    static QWidget *placeholder(SidebarItem section, AppModel *model = nullptr);

private:
    QHash<SidebarItem, Builder> m_builders;
};
