#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <type_traits>

// One function of a shared library: its name and the slot of a table of function pointers that
// receives it.
struct LibraryFunction {
    template <typename F>
    requires std::is_function_v<F> LibraryFunction(F *&slot, const char *name)
        : name(name), slot(&slot), set([](void *to, QFunctionPointer function) {
              *static_cast<F **>(to) = reinterpret_cast<F *>(function);
          })
    {}

    const char *name;
    void *slot;
    void (*set)(void *slot, QFunctionPointer function);
};

// Loads the shared library `name` of soname version `version` (or the file `name`, when it is a
// path), kept loaded until the process ends, and resolves each of `functions` into its slot: the
// program loads a library only when a feature first needs it. All or nothing: when the library or
// one of its functions is missing, every slot is left null, `category` has a warning that starts
// with `failure` and says what is missing, and the answer is false.
bool loadLibraryFunctions(const QString &name, int version,
                          std::initializer_list<LibraryFunction> functions,
                          const QLoggingCategory &category, const char *failure);
