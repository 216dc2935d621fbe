// A value or the reason there is none, for checks whose failure is an answer rather than an exception.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace sfxpack {

struct Problem {
    std::string what;
};

template <typename T>
class Result {
public:
    Result(T value) : content_(std::move(value)) {}
    Result(Problem problem) : content_(std::move(problem)) {}

    bool ok() const { return std::holds_alternative<T>(content_); }
    const T& value() const { return std::get<T>(content_); }
    T& value() { return std::get<T>(content_); }
    const std::string& problem() const { return std::get<Problem>(content_).what; }

private:
    std::variant<T, Problem> content_;
};

}  // namespace sfxpack
