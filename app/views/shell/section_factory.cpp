#include "section_factory.h"

#include "app_model.h"
#include "chat/chat_view.h"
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
    factory.add(SidebarItem::Chat, [](AppModel &model) { return new ChatView(model); });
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
    return screen ? screen : placeholder(section, &model);
}

namespace {

// A section's screen before it exists: its symbol and title, in the current language.
class Placeholder : public QWidget
{
public:
    Placeholder(SidebarItem section, AppModel *model) : m_section(section)
    {
        setObjectName(QStringLiteral("placeholder"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        retext();
        if (model)
            QObject::connect(model, &AppModel::textsChanged, this, [this] { retext(); });
    }

private:
    void retext()
    {
        const QString title = Sidebar::title(m_section);
        setWindowTitle(title);
        delete m_state;
        m_state = new EmptyState(Sidebar::symbol(m_section), title, QString(), this);
        layout()->addWidget(m_state);
    }

    SidebarItem m_section;
    EmptyState *m_state = nullptr;
};

} // namespace

QWidget *SectionFactory::placeholder(SidebarItem section, AppModel *model)
{
    return new Placeholder(section, model);
}
