// Object storage: the base of the platform client. Its put and get operations come with
// the object-storage service; it holds no data.
#pragma once

class NetwkAliyun {
public:
  NetwkAliyun() = default;
  virtual ~NetwkAliyun() = default;
  NetwkAliyun(const NetwkAliyun &) = delete;
  NetwkAliyun &operator=(const NetwkAliyun &) = delete;
};
