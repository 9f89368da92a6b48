#pragma once

#include "model/ORVMessageAction.h"

class ORVRepliesView;

//! Told which quick reply the user tapped. Main thread.
class ORVRepliesViewDelegate {
public:
    virtual ~ORVRepliesViewDelegate() = default;
    virtual void repliesViewDidSelectReply(ORVRepliesView& repliesView, const ORVMessageActionPtr& reply) = 0;
};
