/*
 * Turns contact JSON into records and back, and builds the body of an edit request. Reading goes
 * through one JsonObjectReader and then fills the display texts from fields already read. Writing
 * puts those filled texts out like the rest, so a later read takes them as given.
 */
#include "records/contacts.h"

#include "rules/phone_rules.h"

Decoded<Contact> Contact::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    Contact c;
    c.id = r.identifier(u"id");
    c.firstName = r.stringOr(u"first_name", {});
    c.lastName = r.stringOr(u"last_name", {});
    c.company = r.stringOr(u"company", {});
    c.phone = r.stringOr(u"phone", {});
    c.extensionNumber = r.stringOr(u"extension", {});
    c.email = r.stringOr(u"email", {});
    c.notes = r.stringOr(u"notes", {});

    // A given "display_name" wins even when it is empty. Absent or null leads to the derived name,
    // so the name fields must be read before this point: "Ann" and "Lee" give "Ann Lee", and "Lee"
    // alone gives "Lee".
    if (const std::optional<QString> given = r.optionalString(u"display_name")) {
        c.displayName = *given;
    } else {
        // Only empty names are dropped; a name of blanks stays and nothing is trimmed.
        if (!c.firstName.isEmpty() && !c.lastName.isEmpty())
            c.displayName = c.firstName + QLatin1Char(' ') + c.lastName;
        else
            c.displayName = c.firstName.isEmpty() ? c.lastName : c.firstName;
        // With both names empty the phone stands in, so a derived name is empty only when the
        // phone is too.
        if (c.displayName.isEmpty())
            c.displayName = c.phone;
    }

    // Formatting is skipped after a failure, since the phone may then be just its empty default.
    if (const std::optional<QString> given = r.optionalString(u"phone_display"))
        c.phoneDisplay = *given;
    else if (r.ok())
        c.phoneDisplay = PhoneFormat::display(c.phone);

    c.canText = r.flexBool(u"can_text", true);
    return r.finish(std::move(c));
}

QJsonObject Contact::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), id.toJson());
    o.insert(QLatin1String("first_name"), firstName);
    o.insert(QLatin1String("last_name"), lastName);
    o.insert(QLatin1String("company"), company);
    o.insert(QLatin1String("phone"), phone);
    o.insert(QLatin1String("extension"), extensionNumber);
    o.insert(QLatin1String("email"), email);
    o.insert(QLatin1String("notes"), notes);
    o.insert(QLatin1String("display_name"), displayName);
    o.insert(QLatin1String("phone_display"), phoneDisplay);
    o.insert(QLatin1String("can_text"), canText);
    return o;
}

// Hashes the same eleven fields that the defaulted equality compares; hashing anything equality
// ignores would let equal contacts hash differently.
size_t qHash(const Contact &c, size_t seed) noexcept
{
    return qHashMulti(seed, c.id, c.firstName, c.lastName, c.company, c.phone, c.extensionNumber,
                      c.email, c.notes, c.displayName, c.phoneDisplay, c.canText);
}

QMap<QString, QString> ContactInput::json() const
{
    return {
        {QStringLiteral("first_name"), firstName},
        {QStringLiteral("last_name"), lastName},
        {QStringLiteral("company"), company},
        {QStringLiteral("phone"), phone},
        {QStringLiteral("extension"), extensionNumber},
        {QStringLiteral("email"), email},
        {QStringLiteral("notes"), notes},
    };
}

QJsonObject ContactInput::jsonObject() const
{
    QJsonObject o;
    // Built from json(), so a key added there appears here as well.
    const QMap<QString, QString> entries = json();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        o.insert(it.key(), it.value());
    return o;
}
