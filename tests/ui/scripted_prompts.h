#pragma once
// Prompts for tests: answers come from queues (an empty queue cancels or answers No), and
// every prompt shown is recorded in order.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/prompts.h"

namespace pond {

class ScriptedPrompts : public Prompts {
 public:
  enum class Kind { Open, Save, Confirm, Ask, Information, Error };
  struct Shown {
    Kind kind;
    std::string text;     // the message, or the filter of a file dialog
    std::string current;  // a file dialog's starting file
  };

  std::deque<std::optional<std::string>> openAnswers;
  std::deque<std::optional<std::string>> saveAnswers;
  std::deque<bool> confirmAnswers;
  std::deque<Answer> askAnswers;  // an empty queue answers No

  std::vector<Shown> shown;
  std::vector<std::string> errors;        // texts of error boxes, in order
  std::vector<std::string> informations;  // texts of information boxes
  std::vector<std::string> confirmations; // questions asked

  // Runs while a prompt is "open" (as a modal box would hold the caller), e.g. to act in between.
  std::function<void(Kind, const std::string&)> onShow;

  std::optional<std::string> OpenFile(QWidget*, const FileFilter& filter,
                                      const std::string& current = {}) override {
    Record(Kind::Open, filter.filter, current);
    return Take(openAnswers);
  }
  std::optional<std::string> SaveFile(QWidget*, const FileFilter& filter,
                                      const std::string& current = {}) override {
    Record(Kind::Save, filter.filter, current);
    return Take(saveAnswers);
  }
  bool Confirm(QWidget*, const std::string& text) override {
    confirmations.push_back(text);
    Record(Kind::Confirm, text);
    if (confirmAnswers.empty()) return false;
    bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
  }
  Answer Ask(QWidget*, const std::string& text) override {
    Record(Kind::Ask, text);
    if (askAnswers.empty()) return Answer::No;
    const Answer answer = askAnswers.front();
    askAnswers.pop_front();
    return answer;
  }
  void Information(QWidget*, const std::string& text) override {
    informations.push_back(text);
    Record(Kind::Information, text);
  }
  void Error(QWidget*, const std::string& text) override {
    errors.push_back(text);
    Record(Kind::Error, text);
  }

 private:
  void Record(Kind kind, const std::string& text, const std::string& current = {}) {
    shown.push_back({kind, text, current});
    if (onShow) onShow(kind, text);
  }
  static std::optional<std::string> Take(std::deque<std::optional<std::string>>& q) {
    if (q.empty()) return std::nullopt;
    auto answer = q.front();
    q.pop_front();
    return answer;
  }
};

}  // namespace pond
