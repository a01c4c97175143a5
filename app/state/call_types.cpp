#include "state/call_types.h"

namespace SidebarItems {

QString rawValue(SidebarItem item)
{
    switch (item) {
    case SidebarItem::Extensions:
        return QStringLiteral("extensions");
    case SidebarItem::Recents:
        return QStringLiteral("recents");
    case SidebarItem::Keypad:
        return QStringLiteral("keypad");
    case SidebarItem::Messages:
        return QStringLiteral("messages");
    case SidebarItem::Chat:
        return QStringLiteral("chat");
    case SidebarItem::Contacts:
        return QStringLiteral("contacts");
    case SidebarItem::Microphone:
        return QStringLiteral("microphone");
    case SidebarItem::Settings:
        return QStringLiteral("settings");
    }
    return {};
}

std::optional<SidebarItem> fromRawValue(const QString &raw)
{
    for (SidebarItem item : all) {
        if (rawValue(item) == raw)
            return item;
    }
    return std::nullopt;
}

} // namespace SidebarItems
