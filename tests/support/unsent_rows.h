#pragma once

#include "kit/unsent_list.h"

#include <QTest>

// The list of what the service has not confirmed, as the user sees it: shown with `count` rows,
// each of them, once scrolled to, whole inside the list with its buttons (Retry and Delete where
// they can act) inside it and apart. Leaves the list scrolled to its top.
inline bool unsentRowsFit(UnsentList *list, int count)
{
    if (!list->isVisible() || list->model()->rowCount() != count) {
        qWarning("unsent list: shown %d, %d rows", int(list->isVisible()),
                 list->model()->rowCount());
        return false;
    }
    for (int row = 0; row < count; ++row) {
        list->scrollTo(list->model()->index(row, 0));
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        if (!list->viewport()->rect().contains(rect)) {
            qWarning("unsent row %d outside its list", row);
            return false;
        }
        const auto buttons = list->buttons(row);
        for (const auto &[id, button] : buttons) {
            if (!rect.contains(button)) {
                qWarning("unsent row %d: button %d outside its row", row, id);
                return false;
            }
        }
        if (buttons.size() == 2 && buttons.at(0).second.intersects(buttons.at(1).second)) {
            qWarning("unsent row %d: buttons overlap", row);
            return false;
        }
    }
    // Back as the user first sees it.
    list->scrollToTop();
    return true;
}

// Clicks a button (UnsentList::RetryZone or DeleteZone) of a row; false when the row has none.
inline bool clickUnsent(UnsentList *list, int row, int zone)
{
    for (const auto &[id, button] : list->buttons(row)) {
        if (id == zone) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
            return true;
        }
    }
    return false;
}
