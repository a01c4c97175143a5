// Linked into every benchmark: the tests' data (the loopback service's answers, the registrar's
// certificates and scripts) is found in the source tree, so that each program runs as it is, from
// any folder, unless BRIVANE_TEST_DATA names another folder.

#include <QByteArray>
#include <QtGlobal>

namespace {
const bool testDataFound = [] {
    if (qEnvironmentVariableIsEmpty("BRIVANE_TEST_DATA"))
        qputenv("BRIVANE_TEST_DATA", BRIVANE_TEST_DATA_DIR);
    return true;
}();
} // namespace
