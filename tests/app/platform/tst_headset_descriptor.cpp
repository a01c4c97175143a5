/*
 * Checks the HID report descriptor parser and its helpers, from raw bytes to finished fields.
 * Descriptors come from the shared HeadsetDescriptors helpers or are spelled out as hex items;
 * they go through HidDescriptor::parse(), and the result is compared with expected fields or must
 * be empty when the bytes are malformed. Slots ending in _data fill tables that Qt Test feeds, row
 * by row, to the slot of the same name without the suffix. The slots share no state, so they can
 * run alone. Others cover the compact usage list, the quick look for an application page, and bit
 * access inside a report.
 */
#include "headset_descriptors.h"
#include "platform/hid_descriptor.h"

#include <QTest>

#include <malloc.h>

namespace {

// Builds the expected value for a single one-bit field. The members count, array and arrayUsages
// keep the defaults of HidField, so array fields have to be filled in by hand, as
// numberedHeadset() does for its keys.
HidField variable(HidReportType type, std::uint8_t id, int offset, HidUsage usage, int application,
                  bool relative = false)
{
    HidField field;
    field.type = type;
    field.reportId = id;
    field.bitOffset = offset;
    field.bitSize = 1;
    field.usage = usage;
    field.logicalMinimum = 0;
    field.logicalMaximum = 1;
    field.relative = relative;
    // An index into the parsed list of applications, not a usage: in the numbered headset 0 is
    // {0x0C, 0x01} and 1 is {0x0B, 0x05}.
    field.application = application;
    return field;
}

} // namespace

class TestHeadsetDescriptor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void numberedHeadset()
    {
        const auto parsed = HidDescriptor::parse(HeadsetDescriptors::numbered());
        QVERIFY(parsed);
        // The order counts as well as the content, because the fields below refer to their
        // application by its position in this list.
        QCOMPARE(parsed->applications, (QList<HidUsage>{{0x0C, 0x01}, {0x0B, 0x05}}));
        QVERIFY(parsed->numberedReports);
        QVERIFY(HidDescriptor::hasApplicationPage(*parsed, 0x0B));

        HidField keys;
        keys.type = HidReportType::Input;
        keys.reportId = 2;
        // Offsets count from the first data bit, without the report number byte. The single bits
        // of this report end at bit 3, so the keys start on the second data byte.
        keys.bitOffset = 8;
        keys.bitSize = 4;
        keys.count = 1;
        keys.array = true;
        // 0xB0 to 0xBB are 12 usages, one for each logical value from 1 to 12: value 1 selects
        // 0xB0 and value 12 selects 0xBB. A value of 0 lies outside the range and selects no key.
        for (std::uint16_t id = 0xB0; id <= 0xBB; ++id)
            keys.arrayUsages.append({0x0B, id});
        keys.logicalMinimum = 1;
        keys.logicalMaximum = 12;
        keys.application = 1;

        using T = HidReportType;
        const QList<HidField> expected{
            variable(T::Input, 1, 0, {0x0C, 0xE9}, 0),
            variable(T::Input, 1, 1, {0x0C, 0xEA}, 0),
            variable(T::Input, 2, 0, {0x0B, 0x20}, 1),
            variable(T::Input, 2, 1, {0x0B, 0x2F}, 1, true),
            variable(T::Input, 2, 2, {0x0B, 0x21}, 1, true),
            variable(T::Input, 2, 3, {0x0B, 0x24}, 1, true),
            keys,
            variable(T::Output, 2, 0, {0x08, 0x17}, 1),
            variable(T::Output, 2, 1, {0x08, 0x18}, 1),
            variable(T::Output, 2, 2, {0x08, 0x09}, 1),
            variable(T::Output, 2, 3, {0x08, 0x20}, 1),
        };
        // Has to come before the loop, which indexes the parsed list up to the expected size.
        QCOMPARE(parsed->fields.size(), expected.size());
        // Compares one by one so that a failure names the index of the first field that differs.
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (!(parsed->fields[i] == expected[i]))
                QFAIL(qPrintable(QStringLiteral("field %1 differs").arg(i)));
        }
        QCOMPARE(HidDescriptor::reportBytes(*parsed, T::Input, 1), 1);
        // The keys end at bit 8 + 4 = 12, which rounds up to 2 bytes. The report number byte is
        // not part of this size.
        QCOMPARE(HidDescriptor::reportBytes(*parsed, T::Input, 2), 2);
        QCOMPARE(HidDescriptor::reportBytes(*parsed, T::Output, 2), 1);
        // A pair of type and number that the descriptor does not use has a size of 0 instead of
        // being an error.
        QCOMPARE(HidDescriptor::reportBytes(*parsed, T::Output, 1), 0);
        QCOMPARE(HidDescriptor::reportBytes(*parsed, T::Feature, 2), 0);
    }

    void unnumberedHandset()
    {
        const auto parsed = HidDescriptor::parse(HeadsetDescriptors::unnumbered());
        QVERIFY(parsed);
        QCOMPARE(parsed->applications, (QList<HidUsage>{{0x0B, 0x04}}));
        QVERIFY(!parsed->numberedReports);
        // An array item gives one field with a count, while variables give one field per value:
        // here one array and two lights.
        QCOMPARE(parsed->fields.size(), 3);
        const HidField &buttons = parsed->fields[0];
        QVERIFY(buttons.array);
        // Two slots of 2 bits each, so two buttons can be reported at once. Each slot holds 1 for
        // usage 0x20 or 2 for 0x2F, as the logical minimum is 1.
        QCOMPARE(buttons.count, 2);
        QCOMPARE(buttons.bitSize, 2);
        QCOMPARE(buttons.arrayUsages, (QList<HidUsage>{{0x0B, 0x20}, {0x0B, 0x2F}}));
        QCOMPARE(buttons.logicalMinimum, std::int64_t(1));
        QCOMPARE(parsed->fields[1].usage, (HidUsage{0x08, 0x18}));
        QCOMPARE(parsed->fields[2].usage, (HidUsage{0x08, 0x09}));
        QCOMPARE(parsed->fields[2].bitOffset, 1);
        // The padding after the lights belongs to the report.
        QCOMPARE(HidDescriptor::reportBytes(*parsed, HidReportType::Output, 0), 2);
        // Report number 0 stands for the only report of its type when the descriptor numbers none.
        QCOMPARE(HidDescriptor::reportBytes(*parsed, HidReportType::Input, 0), 1);
    }

    void keyboardIsNoTelephonyDevice()
    {
        const auto parsed = HidDescriptor::parse(HeadsetDescriptors::keyboard());
        QVERIFY(parsed);
        QCOMPARE(parsed->applications, (QList<HidUsage>{{0x01, 0x06}}));
        QVERIFY(!HidDescriptor::hasApplicationPage(*parsed, 0x0B));
        // The array of pressed keys adds a single field, the last one, although it has six slots.
        // The other 13 are variables with a field of their own.
        QCOMPARE(parsed->fields.size(), 8 + 5 + 1);
        QCOMPARE(parsed->fields.last().count, 6);
        // 0x66 is 102 usages. They belong to the field as a whole and are not multiplied by its
        // six slots.
        QCOMPARE(parsed->fields.last().arrayUsages.size(), 0x66);
        QCOMPARE(HidDescriptor::reportBytes(*parsed, HidReportType::Input, 0), 8);
        QCOMPARE(HidDescriptor::reportBytes(*parsed, HidReportType::Output, 0), 1);
    }

    // Global and local item rules, each on a descriptor of one main item.
    void itemRules_data()
    {
        // The descriptor column is written as items: a prefix whose two lowest bits give the data
        // length (0, 1, 2 or 4 bytes), then the data with its lowest byte first. fromHex() skips
        // the spaces between them. The number of usages in a row is also the number of fields
        // expected from it.
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<QList<HidUsage>>("usages");
        QTest::addColumn<qint64>("minimum");
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<int>("bitSize");
        QTest::addColumn<int>("firstOffset");

        // 0x81 is read as -127 because the logical minimum is a signed value.
        QTest::newRow("negative range is signed")
            << QByteArray::fromHex("0501 0930 1581 257F 7508 9501 8102")
            << QList<HidUsage>{{0x01, 0x30}} << qint64(-127) << qint64(127) << 8 << 0;
        // 0xFF would be -1 if read as signed. With a minimum of 0 it has to become 255, or the
        // range would be upside down.
        QTest::newRow("maximum unsigned when the minimum is not negative")
            << QByteArray::fromHex("0501 0930 1500 25FF 7508 9501 8102")
            << QList<HidUsage>{{0x01, 0x30}} << qint64(0) << qint64(255) << 8 << 0;
        // The bytes 00 F8 form 0xF800, which is -2048 in 16 bits, and FF 07 form 0x07FF, which is
        // 2047. The field size of 12 bits plays no part in reading the sign.
        QTest::newRow("two-byte negative minimum")
            << QByteArray::fromHex("0501 0930 1600F8 26FF07 750C 9501 8102")
            << QList<HidUsage>{{0x01, 0x30}} << qint64(-2048) << qint64(2047) << 12 << 0;
        // A short usage takes the page in force at the main item, not the one in force where the
        // usage is written.
        QTest::newRow("usage page given after the usage")
            << QByteArray::fromHex("0920 050B 1500 2501 7501 9501 8102")
            << QList<HidUsage>{{0x0B, 0x20}} << qint64(0) << qint64(1) << 1 << 0;
        // The data 20 00 0B 00 form 0x000B0020: the upper half is page 0x0B and the lower half
        // usage 0x20, so the global page 0x0C is passed over.
        QTest::newRow("four-byte usage names its page")
            << QByteArray::fromHex("050C 0B20000B00 1500 2501 7501 9501 8102")
            << QList<HidUsage>{{0x0B, 0x20}} << qint64(0) << qint64(1) << 1 << 0;
        // Between push (A4) and pop (B4) the page, the size and the maximum change to 0x0C, 8 and
        // 100. All three have to be back at 0x0B, 1 and 1 when the main item comes.
        QTest::newRow("pop restores the pushed globals")
            << QByteArray::fromHex("050B 1500 2501 7501 9501 A4 050C 7508 2564 B4 0920 8102")
            << QList<HidUsage>{{0x0B, 0x20}} << qint64(0) << qint64(1) << 1 << 0;
        // Three values but two usages: the third value repeats 0x2F.
        QTest::newRow("the last usage covers the remaining values")
            << QByteArray::fromHex("050B 0920 092F 1500 2501 7501 9503 8102")
            << QList<HidUsage>{{0x0B, 0x20}, {0x0B, 0x2F}, {0x0B, 0x2F}} << qint64(0) << qint64(1)
            << 1 << 0;
        QTest::newRow("usage range")
            << QByteArray::fromHex("050B 1920 2922 1500 2501 7501 9503 8102")
            << QList<HidUsage>{{0x0B, 0x20}, {0x0B, 0x21}, {0x0B, 0x22}} << qint64(0) << qint64(1)
            << 1 << 0;
        // A field without a usage is kept, with the page in force and a usage number of 0, so that
        // its bits stay accounted for.
        QTest::newRow("no usage") << QByteArray::fromHex("050B 1500 2501 7501 9501 8102")
                                  << QList<HidUsage>{{0x0B, 0}} << qint64(0) << qint64(1) << 1 << 0;
        // The first main item (8103) is constant padding: it yields no field but uses up usage
        // 0x20 and bit 0. The second one is therefore left without a usage and starts at bit 1.
        QTest::newRow("locals end with their main item")
            << QByteArray::fromHex("050B 0920 1500 2501 7501 9501 8103 8102")
            << QList<HidUsage>{{0x0B, 0}} << qint64(0) << qint64(1) << 1 << 1;
        // FE starts a long item: 02 is its data length, 10 its tag, and AA BB the data to step
        // over.
        QTest::newRow("long item skipped")
            << QByteArray::fromHex("FE0210AABB 050B 0920 1500 2501 7501 9501 8102")
            << QList<HidUsage>{{0x0B, 0x20}} << qint64(0) << qint64(1) << 1 << 0;
    }

    void itemRules()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(QList<HidUsage>, usages);
        QFETCH(qint64, minimum);
        QFETCH(qint64, maximum);
        QFETCH(int, bitSize);
        QFETCH(int, firstOffset);
        const auto parsed = HidDescriptor::parse(descriptor);
        QVERIFY(parsed);
        QCOMPARE(parsed->fields.size(), usages.size());
        for (qsizetype i = 0; i < usages.size(); ++i) {
            const HidField &field = parsed->fields[i];
            QCOMPARE(field.usage, usages[i]);
            // Converted because QCOMPARE wants both sides to have the same type, and std::int64_t
            // and qint64 can be different types of the same width.
            QCOMPARE(qint64(field.logicalMinimum), minimum);
            QCOMPARE(qint64(field.logicalMaximum), maximum);
            QCOMPARE(field.bitSize, bitSize);
            // Variables of one main item lie side by side: with three one-bit values from offset 0
            // they sit at bits 0, 1 and 2.
            QCOMPARE(field.bitOffset, firstOffset + i * field.bitSize);
            // None of the rows opens a collection, and -1 marks a field outside any application.
            QCOMPARE(field.application, -1);
        }
    }

    void refusesMalformed_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        // 26 announces two data bytes and one follows.
        QTest::newRow("item cut short") << QByteArray::fromHex("050B 26FF");
        QTest::newRow("end without collection") << QByteArray::fromHex("C0");
        QTest::newRow("collection left open") << QByteArray::fromHex("050B 0905 A101");
        QTest::newRow("pop without push") << QByteArray::fromHex("B4");
        // Number 0 is what fields of unnumbered reports carry, so a descriptor may not claim it.
        QTest::newRow("report number 0") << QByteArray::fromHex("8500");
        // 0xFFFF is 65,535 values of one bit in a single main item.
        QTest::newRow("too many values") << QByteArray::fromHex("7501 96FFFF 8102");
        // 0x0101 is a size of 257 bits for one value.
        QTest::newRow("value too wide") << QByteArray::fromHex("760101 9501 8102");
        // Each main item adds 128 * 1,024 = 131,072 bits, 262,144 together. They are constant
        // padding and yield no fields, so it is the length of the report that has to stop them,
        // not the number of fields.
        QTest::newRow("report too long")
            << QByteArray::fromHex("7580 960004 8103 7580 960004 8103");
        // The long item announces five data bytes and two follow.
        QTest::newRow("long item cut short") << QByteArray::fromHex("FE0510AABB");
        QByteArray deep;
        // A hundred collections are opened and then all closed again, so the nesting depth is the
        // reason for the refusal and not a missing end.
        for (int i = 0; i < 100; ++i)
            deep += QByteArray::fromHex("A100");
        for (int i = 0; i < 100; ++i)
            deep += QByteArray::fromHex("C0");
        QTest::newRow("collections too deep") << deep;
        QTest::newRow("push too deep") << QByteArray(40, char(0xA4));
        // The most fields a device may have, then a refusal.
        const QByteArray mostFields =
            QByteArray::fromHex("050B 0905 A101 0920 1500 2501 7501 960030 8102 960010 8102");
        // One more value makes 16,385. The collection is closed here, so the refusal comes from
        // the number of fields.
        QTest::newRow("most fields, then one too many")
            << mostFields + QByteArray::fromHex("9501 8102 C0");
        QTest::newRow("most fields, collection left open") << mostFields;
    }

    void refusesMalformed()
    {
        QFETCH(QByteArray, descriptor);
        // A refusal gives no result at all, not the fields read up to the fault.
        QVERIFY(!HidDescriptor::parse(descriptor));
    }

    // A usage range past the 12,288 usages of one main item is cut to what fits, as the
    // kernel does, instead of refusing the whole device.
    void usageRangeIsClamped_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<int>("usages"); // of the array field
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");

        // 12,288 is 0x3000, so a range that starts at 1 and is cut to that many usages ends at
        // 0x3000. The maximum FF FF reads as 65,535 because the minimum is 1.
        QTest::newRow("range 1..0xFFFF")
            << QByteArray::fromHex("050B 0905 A101 1901 2AFFFF 1501 26FFFF 7510 9501 8100 C0")
            << 12288 << 0x0001 << 0x3000;
        // The single usage 0x20 takes the first place and leaves 12,287 for the range, which then
        // ends at 0x2FFF.
        QTest::newRow("a usage, then a range")
            << QByteArray::fromHex("050B 0905 A101 0920 1901 2AFFFF 1501 26FFFF 7510 9501 8100 C0")
            << 12288 << 0x0020 << 0x2FFF;
        // The first range has used up all the places, so the second adds nothing and the last
        // usage stays 0x3000.
        QTest::newRow("a second range when the first filled the item")
            << QByteArray::fromHex("050B 0905 A101 1901 2AFFFF 1901 2A0500 1501 26FFFF 7510 9501 "
                                   "8100 C0")
            << 12288 << 0x0001 << 0x3000;
        // The boundary itself: 1 to 0x3000 is 12,288 usages and nothing is cut.
        QTest::newRow("a range that fits exactly")
            << QByteArray::fromHex("050B 0905 A101 1901 2A0030 1501 26FFFF 7510 9501 8100 C0")
            << 12288 << 0x0001 << 0x3000;
    }
    void usageRangeIsClamped()
    {
        QFETCH(QByteArray, descriptor);
        const auto parsed = HidDescriptor::parse(descriptor);
        QVERIFY(parsed);
        QCOMPARE(parsed->fields.size(), 1);
        const HidField &field = parsed->fields.first();
        QVERIFY(field.array);
        QCOMPARE(field.application, 0);
        // QTEST compares with the table column of that name and needs the same type, hence the
        // conversions to int.
        QTEST(int(field.arrayUsages.size()), "usages");
        QTEST(int(field.arrayUsages.first().id), "first");
        QTEST(int(field.arrayUsages.last().id), "last");
        QCOMPARE(field.arrayUsages.first().page, std::uint16_t(0x0B));
    }

    // With variables the number of values decides: three values take 0x20, 0x21 and 0x22, and the
    // rest of the long range goes unused. The five padding bits after them yield no field.
    void clampedRangeOfVariables()
    {
        const auto parsed = HidDescriptor::parse(QByteArray::fromHex(
            "050B 0905 A101 1920 2AFFFF 1500 2501 7501 9503 8102 9505 8103 C0"));
        QVERIFY(parsed);
        QCOMPARE(parsed->fields.size(), 3);
        QCOMPARE(parsed->fields[0].usage, (HidUsage{0x0B, 0x20}));
        QCOMPARE(parsed->fields[2].usage, (HidUsage{0x0B, 0x22}));
    }

    // The kernel's limit for a report descriptor is 4,096 bytes: a longer one is refused
    // before it is read.
    void descriptorSizeLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("4,095 bytes") << 4095 << true;
        QTest::newRow("4,096 bytes") << 4096 << true;
        QTest::newRow("4,097 bytes") << 4097 << false;
        QTest::newRow("65,536 bytes") << 65536 << false;
    }
    void descriptorSizeLimit()
    {
        QFETCH(int, size);
        // Starts from a descriptor that parses, so that the size alone decides between the rows.
        QByteArray bytes = HeadsetDescriptors::numbered();
        // Padding of harmless global items: a 3-byte usage page to even out, then 2-byte ones.
        if ((size - bytes.size()) % 2)
            bytes += QByteArray::fromHex("060B00");
        // Two-byte items can close an even gap only, which is why the three-byte item has to go in
        // first when the gap is odd.
        while (bytes.size() < size)
            bytes += QByteArray::fromHex("050B");
        QCOMPARE(bytes.size(), size);
        QTEST(HidDescriptor::parse(bytes).has_value(), "accepted");
    }

    // A few bytes can name tens of thousands of usages per item: they are kept as the ranges
    // written, whatever the kind of device, and read whole only by who asks for one.
    void wideRangesStayRanges()
    {
        const QByteArray bytes = HeadsetDescriptors::wideRanges();
        // Just under the limit of 4,096 bytes, so the descriptor is read in full and not refused
        // for its size.
        QCOMPARE(bytes.size(), 4094);
        // Nothing but the parse may stand between the two readings, and the result has to be alive
        // at the second one, or the difference would not show what it holds.
        const auto heldBefore = mallinfo2();
        const auto parsed = HidDescriptor::parse(bytes);
        const auto heldAfter = mallinfo2();
        QVERIFY(parsed);
        QCOMPARE(parsed->fields.size(), 583);
        for (const HidField &field : parsed->fields) {
            QVERIFY(field.array);
            QCOMPARE(field.arrayUsages.size(), 12288);
            QCOMPARE(field.arrayUsages.first(), (HidUsage{0x0B, 0x0000}));
            QCOMPARE(field.arrayUsages[0x20], (HidUsage{0x0B, 0x0020}));
            QCOMPARE(field.arrayUsages.last(), (HidUsage{0x0B, 0x2FFF}));
            // The range starts at 0, so position and usage number are equal. 0x3000 is the first
            // usage past the cut and is not found.
            QCOMPARE(field.arrayUsages.indexOf({0x0B, 0x2F}), 0x2F);
            QCOMPARE(field.arrayUsages.indexOf({0x0B, 0x3000}), -1);
        }
        // What the parsed descriptor holds on the heap: its fields, not 7 million usages.
        const auto held = qint64(heldAfter.uordblks + heldAfter.hblkhd) -
                          qint64(heldBefore.uordblks + heldBefore.hblkhd);
        // 583 * 12,288 is 7,163,904 usages. Even at two bytes each they would take about 14 MB,
        // far above this limit of 1 MiB.
        QVERIFY2(held < 1024 * 1024, qPrintable(QString::number(held)));
    }

    void usageListReadsLikeAList()
    {
        HidUsageList list;
        list.appendRange(0x0B, 0x20, 3);
        list.append({0x0B, 0x23});         // continues the run
        // 0x24 would follow 0x23, but a run stays within one page, so this starts a second run.
        list.append({0x08, 0x24});         // another page
        // Five usages from 0xFFFE would pass 0xFFFF. Two are kept, and the count does not wrap
        // round to 0.
        list.appendRange(0x0B, 0xFFFE, 5); // cut at the end of the page
        const QList<HidUsage> expected{{0x0B, 0x20}, {0x0B, 0x21},   {0x0B, 0x22},  {0x0B, 0x23},
                                       {0x08, 0x24}, {0x0B, 0xFFFE}, {0x0B, 0xFFFF}};
        QCOMPARE(list, expected);
        // Seven usages in three runs: 0x20 to 0x23, the single 0x24 on page 0x08, and 0xFFFE to
        // 0xFFFF.
        QCOMPARE(list.runs().size(), 3);
        // Positions count through all runs: the first run fills 0 to 3, so this is 4. The same
        // number on page 0x0B is not in the list.
        QCOMPARE(list.indexOf({0x08, 0x24}), 4);
        QCOMPARE(list.indexOf({0x0B, 0x24}), -1);
        QCOMPARE(list.indexOf({0x0B, 0xFFFF}), 6);
        // A list built from single usages has to equal one built from ranges.
        QCOMPARE(list, (HidUsageList{{0x0B, 0x20},
                                     {0x0B, 0x21},
                                     {0x0B, 0x22},
                                     {0x0B, 0x23},
                                     {0x08, 0x24},
                                     {0x0B, 0xFFFE},
                                     {0x0B, 0xFFFF}}));
    }

    // The application collections are read before any layout: a device of another kind is set
    // aside without its fields being read.
    void declaresApplicationPage_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<bool>("telephony");
        QTest::newRow("numbered headset") << HeadsetDescriptors::numbered() << true;
        QTest::newRow("unnumbered handset") << HeadsetDescriptors::unnumbered() << true;
        QTest::newRow("keyboard") << HeadsetDescriptors::keyboard() << false;
        QTest::newRow("wide ranges, telephony") << HeadsetDescriptors::wideRanges() << true;
        // The same wide ranges under application {0x01, 0x06}: the page of the fields does not
        // count, the page of the application does.
        QTest::newRow("wide ranges, keyboard")
            << HeadsetDescriptors::wideRanges("0501 0906") << false;
        QTest::newRow("telephony usage outside any collection")
            << QByteArray::fromHex("050B 0920 1500 2501 7501 9501 8102") << false;
        // The application is already named when the bytes end, yet a descriptor that parse()
        // refuses must not be declared a match.
        QTest::newRow("telephony, collection left open")
            << QByteArray::fromHex("050B 0905 A101") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // The 4,096 bytes added are over the limit together with the headset's own, although the
        // headset comes first.
        QTest::newRow("too long") << HeadsetDescriptors::numbered() + QByteArray(4096, char(0xA4))
                                  << false;
    }
    void declaresApplicationPage()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(bool, telephony);
        QCOMPARE(HidDescriptor::declaresApplicationPage(descriptor, 0x0B), telephony);
        const auto parsed = HidDescriptor::parse(descriptor);
        // The quick look and the full parse have to agree on every row. For a refused descriptor
        // the left side is false without the parsed value being touched.
        QCOMPARE(parsed && HidDescriptor::hasApplicationPage(*parsed, 0x0B), telephony);
    }

    // No bytes at all is a valid descriptor without content, unlike the malformed ones, which give
    // no result.
    void emptyDescriptorHasNothing()
    {
        const auto parsed = HidDescriptor::parse({});
        QVERIFY(parsed);
        QVERIFY(parsed->applications.isEmpty());
        QVERIFY(parsed->fields.isEmpty());
    }

    // Every cut and every flipped byte of real descriptors either parses or is refused, and a
    // parsed one never places a value outside its report.
    void damagedDescriptorsStayInsideTheirReports()
    {
        for (const QByteArray &whole :
             {HeadsetDescriptors::numbered(), HeadsetDescriptors::unnumbered(),
              HeadsetDescriptors::keyboard()}) {
            QList<QByteArray> damaged;
            // Cuts run from no bytes to the whole descriptor, both ends included.
            for (qsizetype cut = 0; cut <= whole.size(); ++cut)
                damaged.append(whole.left(cut));
            for (qsizetype at = 0; at < whole.size(); ++at) {
                // Flips the lowest bit, the highest bit and all bits. In an item prefix the lowest
                // bit is part of the data length, so that flip also shifts where the following
                // items begin.
                for (const char flip : {char(0x01), char(0x80), char(0xFF)}) {
                    QByteArray bytes = whole;
                    bytes[at] = static_cast<char>(bytes[at] ^ flip);
                    damaged.append(bytes);
                }
            }
            for (const QByteArray &bytes : std::as_const(damaged)) {
                const auto parsed = HidDescriptor::parse(bytes);
                if (!parsed)
                    continue;
                for (const HidField &field : parsed->fields) {
                    const int bytesInReport =
                        HidDescriptor::reportBytes(*parsed, field.type, field.reportId);
                    // The last bit of an array is offset + size * count. The sum is made in 64
                    // bits so that large damaged values cannot overflow and pass.
                    QVERIFY(qint64(field.bitOffset) + qint64(field.bitSize) * field.count <=
                            qint64(bytesInReport) * 8);
                }
            }
        }
    }

    void readBits_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<qint64>("expected"); // -999: no value

        // Bits count from the lowest bit of the first byte. A5 is 1010 0101, so bit 0 is 1, bit 1
        // is 0, and bits 4 to 7 are 0xA.
        const QByteArray bytes = QByteArray::fromHex("A5 F0 0F 80");
        QTest::newRow("one bit set") << bytes << 0 << 1 << false << qint64(1);
        QTest::newRow("one bit clear") << bytes << 1 << 1 << false << qint64(0);
        QTest::newRow("nibble") << bytes << 4 << 4 << false << qint64(0xA);
        // The lower half of the result is the upper half of A5 (A), the upper half is the lower
        // half of F0 (0), which gives 0x0A. Four more bits put F in front: 0xF0A.
        QTest::newRow("across bytes") << bytes << 4 << 8 << false << qint64(0x0A);
        QTest::newRow("twelve bits across bytes") << bytes << 4 << 12 << false << qint64(0xF0A);
        QTest::newRow("signed negative") << bytes << 8 << 8 << true << qint64(-16);
        QTest::newRow("signed positive") << bytes << 16 << 8 << true << qint64(15);
        QTest::newRow("thirty-two bits") << bytes << 0 << 32 << false << qint64(0x800FF0A5);
        QTest::newRow("thirty-two bits signed")
            << bytes << 0 << 32 << true << qint64(std::int32_t(0x800FF0A5));
        // Bits 28 to 35 are asked for and the data ends at bit 31. No part of the value is
        // returned.
        QTest::newRow("runs past the data") << bytes << 28 << 8 << false << qint64(-999);
        QTest::newRow("too wide") << bytes << 0 << 33 << false << qint64(-999);
        QTest::newRow("empty data") << QByteArray() << 0 << 1 << false << qint64(-999);
    }

    void readBits()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, offset);
        QFETCH(int, size);
        QFETCH(bool, isSigned);
        QFETCH(qint64, expected);
        const auto value = HidDescriptor::readBits(data, offset, size, isSigned);
        if (expected == -999)
            QVERIFY(!value);
        else
            QCOMPARE(value, std::optional<std::int64_t>(expected));
    }

    void writeBitsKeepsTheOtherBits()
    {
        QByteArray data = QByteArray::fromHex("FF 00 FF");
        // The lower half A goes to the upper half of the first byte (FF becomes AF), the upper
        // half 5 to the lower half of the second (00 becomes 05).
        QVERIFY(HidDescriptor::writeBits(data, 4, 8, 0x5A));
        QCOMPARE(data.toHex(), QByteArray("af05ff"));
        // Bit 23 is the highest bit of the third byte: FF becomes 7F.
        QVERIFY(HidDescriptor::writeBits(data, 23, 1, 0));
        QCOMPARE(data.toHex(), QByteArray("af057f"));
        // Bits 20 to 27 pass the end at bit 23. The write is refused as a whole, so the four bits
        // that would fit stay as they were.
        QVERIFY(!HidDescriptor::writeBits(data, 20, 8, 0));
        QCOMPARE(data.toHex(), QByteArray("af057f"));
    }
};

QTEST_GUILESS_MAIN(TestHeadsetDescriptor)
#include "tst_headset_descriptor.moc"
