// A counted interface reference: releases what it holds, adds a reference when copied.
#pragma once
#include <utility>

#include "common/ComTypes.h"

namespace plat {

template <class I>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller owns (the usual out-parameter result).
  static ComRef Attach(I* p) {
    ComRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static ComRef Share(I* p) {
    if (p) p->AddRef();
    return Attach(p);
  }
  ComRef(const ComRef& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComRef& operator=(ComRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComRef() { Reset(); }

  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  I* Get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what was held first.
  I** Put() {
    Reset();
    return &p_;
  }
  // Hands the reference to the caller.
  I* Detach() { return std::exchange(p_, nullptr); }
  // Another interface of the same object, or empty.
  template <class Q>
  ComRef<Q> As() const {
    ComRef<Q> q;
    if (p_) p_->QueryInterface(InterfaceId<Q>::get(), reinterpret_cast<void**>(q.Put()));
    return q;
  }

 private:
  I* p_ = nullptr;
};

}  // namespace plat
