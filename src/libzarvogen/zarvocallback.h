#pragma once

namespace ZarvoLib {

// A callable handed to a function that calls it before it returns: a
// reference to it, no copy, and none of std::function's type information in
// every launcher.
template <typename Signature>
class Callback;
template <typename Result, typename... Args>
class Callback<Result(Args...)> {
public:
    template <typename Function>
    Callback(const Function& function)  // NOLINT: made implicitly from a lambda
        : m_function(&function), m_call([](const void* f, Args... args) -> Result {
              return (*static_cast<const Function*>(f))(args...);
          }) {}
    Result operator()(Args... args) const { return m_call(m_function, args...); }

private:
    const void* m_function;
    Result (*m_call)(const void*, Args...);
};

}  // namespace ZarvoLib
