// The user's answers to a save's questions, given in advance: each question is recorded and
// answered with the next answer ("go on" while true); with none left it is declined.
#pragma once

#include <content/template/templatecheck.h>

#include <deque>
#include <string>
#include <vector>

struct ScriptedQuestions {
  std::vector<std::string> asked;
  std::deque<bool> answers;

  SaveQuestion Asker() {
    return [this](const std::string &question) {
      asked.push_back(question);
      if (answers.empty())
        return false;
      const bool answer = answers.front();
      answers.pop_front();
      return answer;
    };
  }
};
