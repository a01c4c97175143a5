#include "section_factory.h"

#include "app_model.h"
#include "kit/components.h"
#include "shell/sidebar.h"

#include <QVBoxLayout>
#include <QWidget>

SectionFactory SectionFactory::standard()
{
    SectionFactory factory;
    // One line per section whose screen exists, e.g.
    //     factory.add(SidebarItem::Keypad, [](AppModel &model) { return new KeypadView(model); });
    // Sections left out show a placeholder.
    return factory;
}

void SectionFactory::add(SidebarItem section, Builder builder)
{
    m_builders.insert(section, std::move(builder));
}

QWidget *SectionFactory::build(SidebarItem section, AppModel &model) const
{
    const auto it = m_builders.constFind(section);
    QWidget *screen = it != m_builders.constEnd() && *it ? (*it)(model) : nullptr;
    return screen ? screen : placeholder(section);
}

QWidget *SectionFactory::placeholder(SidebarItem section)
{
    auto *screen = new QWidget;
    const QString title = Sidebar::title(section);
    screen->setWindowTitle(title);
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new EmptyState(Sidebar::symbol(section), title, QString()));
    return screen;
}
