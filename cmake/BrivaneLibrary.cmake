# Unity builds: a library's sources compiled a few at a time as one translation unit, so the Qt and
# library headers they share are parsed once per batch instead of once per file. A batch of 8
# keeps all cores busy on the larger libraries and a one-file edit recompiles 8 files, not all.
# A source that cannot share a translation unit sets SKIP_UNITY_BUILD_INCLUSION.
option(BRIVANE_UNITY_BUILD "Compile each library's sources in batches (unity build)" ON)
set(BRIVANE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
function(brivane_unity target)
  if(BRIVANE_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BRIVANE_UNITY_BATCH_SIZE})
    # GCC takes the sources joined in a batch for headers, and flags a coroutine whose
    # frame holds a type of the source's anonymous namespace; that type is still in one
    # translation unit. Real headers keep the warning in the tests, which are not batched.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# Our libraries are shared libraries, compiled once with position-independent code. The tests and
# the benchmarks link them as they are: a change to a library's source builds that library again
# and no test program is linked again (CMAKE_LINK_DEPENDS_NO_SHARED). The program and the SIP
# engine module take the same object files and link them in (brivane_link_objects): nothing of
# ours to look up at start-up, and nothing of ours to install beside them.
#
# brivane_library(<target> [RECURSE] [EXCLUDE <file>...] LIBS <libs>...)
# Builds the library from the .cpp/.h files of the current folder (not its sub-folders unless
# RECURSE), or an interface library while the folder has no sources yet.
function(brivane_library target)
  cmake_parse_arguments(ARG "RECURSE" "" "EXCLUDE;LIBS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  else()
    file(GLOB sources CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX ".*\\.cpp$")
  if(cpp)
    add_library(${target} SHARED ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    # Calls between the library's own functions stay direct, as in the program that links the
    # same objects in.
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
    brivane_unity(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
  endif()
  set_target_properties(${target} PROPERTIES BRIVANE_LIBRARY ON BRIVANE_LIBS "${ARG_LIBS}")
endfunction()

# brivane_link_objects(<target> <libs>...)
# Links the object files of our libraries among <libs> (and of ours they use) into <target>
# itself, with the other libraries they use: the program and the engine module carry their own
# code, where the tests share the libraries. The target's own sources compile with the
# libraries' headers and definitions.
function(brivane_link_objects target)
  set(pending ${ARGN})
  set(seen)
  set(others)
  while(pending)
    list(POP_FRONT pending lib)
    if(lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    set(ours OFF)
    if(TARGET ${lib})
      get_target_property(ours ${lib} BRIVANE_LIBRARY)
    endif()
    if(NOT ours)
      list(APPEND others ${lib})
      continue()
    endif()
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
    endif()
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
      set_property(TARGET ${target} APPEND PROPERTY ${property}
        $<TARGET_PROPERTY:${lib},INTERFACE_${property}>)
    endforeach()
    get_target_property(libs ${lib} BRIVANE_LIBS)
    list(APPEND pending ${libs})
  endwhile()
  target_link_libraries(${target} PRIVATE ${others})
endfunction()

# Precompiled headers: the Qt, QCoro and standard headers most sources include, parsed once per
# target instead of once per source (they are most of a cold build's time). Each level adds to
# the one below it, as the libraries build on one another.
option(BRIVANE_PRECOMPILE_HEADERS "Precompile the common Qt and library headers" OFF)
set(BRIVANE_PCH_CORE
  <QByteArray> <QDateTime> <QFile> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList>
  <QObject> <QPointer> <QSet> <QString> <QStringList> <QCoroTask>
  <algorithm> <functional> <memory> <optional>)
set(BRIVANE_PCH_APP ${BRIVANE_PCH_CORE} <QCoreApplication> <QSettings> <QTimer>)
set(BRIVANE_PCH_VIEWS ${BRIVANE_PCH_APP}
  <QWidget> <QLabel> <QPushButton> <QVBoxLayout> <QHBoxLayout> <QPainter> <QPainterPath>
  <QLineEdit> <QDialog> <QListView>)

# brivane_precompile(<target> <header>...)
function(brivane_precompile target)
  if(BRIVANE_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# Tests are one program per source: instead of one precompiled header each, they reuse the one of
# a donor target made with the same libraries (the same definitions, which a precompiled header
# must match). brivane_test_precompile(<target> <donor> <libs...>)
function(brivane_test_precompile target donor)
  if(NOT BRIVANE_PRECOMPILE_HEADERS)
    return()
  endif()
  if(NOT TARGET ${donor})
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${donor}.cpp "// The precompiled header's donor.\n")
    add_library(${donor} OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${donor}.cpp)
    target_link_libraries(${donor} PRIVATE ${ARGN})
    set(headers ${BRIVANE_PCH_CORE})
    if(TARGET brivane_views AND "brivane_views" IN_LIST ARGN)
      set(headers ${BRIVANE_PCH_VIEWS})
    elseif(TARGET brivane_app AND "brivane_app" IN_LIST ARGN)
      set(headers ${BRIVANE_PCH_APP})
    endif()
    target_precompile_headers(${donor} PRIVATE ${headers} <QTest> <QTemporaryDir>)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()
