// The counties and schools taking part in an exam, as the exam service lists them.
#pragma once

#include <string>

struct _EXAM_COUNTY {
  std::string cityId;
  std::string countyId;
  std::string countyName;
  std::string createAt;
  std::string createBy;
  bool delFlag = false;
  std::string examId;
  int examLevel = 0;
  std::string id;
  std::string updateAt;
  std::string updateBy;
};

struct _EXAM_SCHOOL {
  std::string countyId;
  std::string createAt;
  std::string createBy;
  int delFlag = 0;
  std::string examId;
  int examLevel = 0;
  std::string id;
  std::string orgId;
  std::string schoolName;
  int reserved = 0; // no reply fills it
  std::string updateAt;
  std::string updateBy;
};
