/*
 * Answers engine calls with fixed values, first running raise when a test has set it. The
 * overrides that go through Act share this step, so one assignment to raise makes them all fail
 * the same way; GetNode and GetNodeMap answer directly. The setters store nothing, so an imposed
 * mode or a written value does not change later answers. Registering a callback is what leaves a
 * trace: the pointer is kept in callbacks, and the destructor releases it.
 */
#pragma once
// An engine node whose every call throws the exception it is told to (or answers plainly),
// standing for any node kind: node, value and category.
#include <functional>
#include <memory>
#include <vector>

#include "gcengine/GCEngine.h"

namespace genapitest {

class SpyNode : public virtual gcengine::INode, public virtual gcengine::ICategory {
 public:
  // Thrown by every following call until cleared.
  std::function<void()> raise;

  gcengine::EAccessMode GetAccessMode() const override { return Act(gcengine::RW); }
  gcengine::gcstring GetName(bool full) const override { return Act<gcengine::gcstring>(full ? "Cust::Spy" : "Spy"); }
  gcengine::ENameSpace GetNameSpace() const override { return Act(gcengine::Custom); }
  gcengine::EVisibility GetVisibility() const override { return Act(gcengine::Beginner); }
  // Members without a result pass a dummy 0 to Act and drop what comes back, just to give raise
  // its chance to throw.
  void InvalidateNode() override { Act(0); }
  bool IsCachable() const override { return Act(true); }
  gcengine::EYesNo IsAccessModeCacheable() const override { return Act(gcengine::Yes); }
  gcengine::ECachingMode GetCachingMode() const override { return Act(gcengine::NoCache); }
  int64_t GetPollingTime() const override { return Act<int64_t>(-1); }
  gcengine::gcstring GetToolTip() const override { return Act<gcengine::gcstring>("tip"); }
  gcengine::gcstring GetDescription() const override { return Act<gcengine::gcstring>(""); }
  gcengine::gcstring GetDisplayName() const override { return Act<gcengine::gcstring>(""); }
  gcengine::gcstring GetDeviceName() const override { return Act<gcengine::gcstring>(""); }
  gcengine::gcstring GetEventID() const override { return Act<gcengine::gcstring>(""); }
  gcengine::gcstring GetDocuURL() const override { return Act<gcengine::gcstring>(""); }
  bool IsDeprecated() const override { return Act(false); }
  bool IsStreamable() const override { return Act(false); }
  bool IsFeature() const override { return Act(true); }
  gcengine::EInterfaceType GetPrincipalInterfaceType() const override { return Act(gcengine::intfICategory); }
  void GetChildren(gcengine::NodeList_t&, gcengine::ELinkType) const override { Act(0); }
  void GetParents(gcengine::NodeList_t&) const override { Act(0); }
  gcengine::CallbackHandleType RegisterCallback(gcengine::CNodeCallback* callback) override {
    // Act runs before the callback is stored. If raise throws, the list stays unchanged and the
    // destructor will not destroy a callback whose registration failed.
    Act(0);
    callbacks.push_back(callback);
    return reinterpret_cast<gcengine::CallbackHandleType>(callback);
  }
  bool DeregisterCallback(gcengine::CallbackHandleType) override { return Act(false); }
  gcengine::INodeMap* GetNodeMap() const override { return nullptr; }
  void GetPropertyNames(gcengine::gcstring_vector&) const override { Act(0); }
  bool GetProperty(const gcengine::gcstring&, gcengine::gcstring&, gcengine::gcstring&) const override {
    return Act(false);
  }
  void ImposeAccessMode(gcengine::EAccessMode) override { Act(0); }
  void ImposeVisibility(gcengine::EVisibility) override { Act(0); }
  gcengine::INode* GetAlias() const override { return Act<gcengine::INode*>(nullptr); }
  gcengine::INode* GetCastAlias() const override { return Act<gcengine::INode*>(nullptr); }
  // IValue
  gcengine::INode* GetNode() override { return this; }
  gcengine::gcstring ToString(bool, bool) override { return Act<gcengine::gcstring>("7"); }
  void FromString(const gcengine::gcstring&, bool) override { Act(0); }
  bool IsValueCacheValid() const override { return Act(true); }
  // ICategory
  void GetFeatures(gcengine::FeatureList_t&) const override { Act(0); }

  // Adapters handed to RegisterCallback (the node owns them).
  std::vector<gcengine::CNodeCallback*> callbacks;

  SpyNode() = default;
  ~SpyNode() {
    for (auto* callback : callbacks) callback->Destroy();
  }
  // A copy would hold the same callback pointers, and both destructors would call Destroy on them.
  SpyNode(const SpyNode&) = delete;
  SpyNode& operator=(const SpyNode&) = delete;

 private:
  // T is deduced from enumerators and bools, and written out where the literal has another type,
  // as in Act<int64_t>(-1) or a gcstring made from a character literal.
  template <typename T>
  T Act(T answer) const {
    // An empty std::function tests false and is skipped, since calling it would throw
    // std::bad_function_call. If raise returns without throwing, the answer is still given.
    if (raise) raise();
    return answer;
  }
};

}  // namespace genapitest
