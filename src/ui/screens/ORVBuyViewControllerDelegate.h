#pragma once

class ORVBuyViewController;

//! Told when the payment sheet has closed after a purchase; the delegate reads the screen's
//! message and action. Never told of a sheet closed without one.
class ORVBuyViewControllerDelegate {
public:
    virtual ~ORVBuyViewControllerDelegate() = default;
    virtual void buyViewControllerDidDismissWithPurchase(ORVBuyViewController& /*controller*/) {}
};
