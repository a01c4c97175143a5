/*
 * Maps each sidebar section to a function that creates its screen. standard() registers the
 * builders, build() runs the one asked for, and a section that yields no screen gets a placeholder
 * with its symbol and title. The builders receive the model by reference at build time, so the
 * factory itself holds no model.
 */
#include "section_factory.h"

#include "calls/dial_pad.h"
#include "calls/microphone_test.h"
#include "chat/chat_view.h"
#include "directory/contacts_view.h"
#include "directory/extensions_view.h"
#include "directory/recents_view.h"
#include "kit/components.h"
#include "messages/messages_view.h"
#include "messages/template_manager.h"
#include "settings/settings_view.h"
#include "shell/sidebar.h"
#include "state/app_model.h"

#include <QVBoxLayout>
#include <QWidget>

SectionFactory SectionFactory::standard()
{
    SectionFactory factory;
    // One line per section whose screen exists; sections left out show a placeholder.
    factory.add(SidebarItem::Extensions, [](AppModel &m) { return new ExtensionsView(m); });
    factory.add(SidebarItem::Recents, [](AppModel &m) { return new RecentsView(m); });
    factory.add(SidebarItem::Contacts, [](AppModel &m) { return new ContactsView(m); });
    factory.add(SidebarItem::Keypad,
                [](AppModel &model) { return new DialPad(model, model.clock()); });
    factory.add(SidebarItem::Microphone, [](AppModel &model) { return new MicrophoneTest(model); });
    factory.add(SidebarItem::Messages, [](AppModel &model) { return new MessagesView(model); });
    // The settings screen; its templates button opens the SMS template manager.
    factory.add(SidebarItem::Settings, [](AppModel &model) {
        SettingsSeams seams;
        // The callback keeps a reference to the model, which must therefore outlive the settings
        // screen.
        seams.openTemplates = [&model](QWidget *parent) {
            auto *manager = new TemplateManager(model, parent);
            // No pointer to the manager is kept here, so closing it has to free it.
            manager->setAttribute(Qt::WA_DeleteOnClose);
            manager->open();
        };
        return new SettingsView(model, seams);
    });
    factory.add(SidebarItem::Chat, [](AppModel &model) { return new ChatView(model); });
    return factory;
}

void SectionFactory::add(SidebarItem section, Builder builder)
{
    m_builders.insert(section, std::move(builder));
}

// Never returns null. The placeholder steps in for a missing builder, for an empty function, which
// would throw if called, and for a builder that returns null.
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
        // Needs the layout created above, since retext() adds to it. Without a model the title
        // keeps the language it was created in.
        retext();
        if (model)
            QObject::connect(model, &AppModel::textsChanged, this, [this] { retext(); });
    }

private:
    // The content is replaced, not edited: deleting the old EmptyState also takes it out of the
    // layout. On the first call m_state is null and the delete does nothing.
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
