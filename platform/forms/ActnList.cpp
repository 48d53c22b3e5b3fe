/*
 * Actions keep a list of linked controls and tell each one through ActionChange when a property
 * changes. Each setter of TCustomAction calls Change only when the value differs, so setting the
 * same value sends nothing. The action list and each action watch the component they point to
 * through free notifications, and Notification clears the pointer when that component is removed.
 */
#include "platform/forms/ActnList.h"

#include <algorithm>

#include "platform/forms/ComCtrls.h"
#include "platform/forms/Controls.h"

TBasicAction::~TBasicAction() {
    // Clears each linked control's FAction so that no control keeps a pointer to the freed action.
    for (TControl* C : FClients)
        C->FAction = nullptr;
}

bool TBasicAction::Execute() {
    if (!OnExecute) return false;
    OnExecute(this);
    return true;
}

void TBasicAction::RegisterChanges(TControl* Client) {
    // A control registered twice stays in the list once, so it gets one ActionChange per change.
    if (std::find(FClients.begin(), FClients.end(), Client) == FClients.end())
        FClients.push_back(Client);
}

void TBasicAction::UnRegisterChanges(TControl* Client) {
    std::erase(FClients, Client);
}

void TBasicAction::Change() {
    // A control may unlink itself while it is told.
    const std::vector<TControl*> Clients = FClients;
    // Goes over a copy and checks each control is still linked, so a control unlinked earlier in
    // the pass is skipped.
    for (TControl* C : Clients)
        if (std::find(FClients.begin(), FClients.end(), C) != FClients.end())
            C->ActionChange(this, false);
}

void TCustomActionList::SetImages(TCustomImageList* Value) {
    if (Value == FImages) return;
    // The old image list stops notifying this list and the new one starts, so Notification can
    // clear FImages when it is freed.
    if (FImages != nullptr) FImages->RemoveFreeNotification(this);
    FImages = Value;
    if (FImages != nullptr) FImages->FreeNotification(this);
}

void TCustomActionList::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
}

void TCustomAction::SetCaption(const std::string& Value) {
    if (Value == FCaption) return;
    FCaption = Value;
    Change();
}

void TCustomAction::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    Change();
}

void TCustomAction::SetHint(const std::string& Value) {
    if (Value == FHint) return;
    FHint = Value;
    Change();
}

void TCustomAction::SetVisible(bool Value) {
    if (Value == FVisible) return;
    FVisible = Value;
    Change();
}

void TCustomAction::SetImageIndex(int Value) {
    if (Value == FImageIndex) return;
    FImageIndex = Value;
    Change();
}

void TCustomAction::SetActionList(TCustomActionList* Value) {
    if (Value == FActionList) return;
    if (FActionList != nullptr) FActionList->RemoveFreeNotification(this);
    FActionList = Value;
    if (FActionList != nullptr) FActionList->FreeNotification(this);
    Change();
}

void TCustomAction::Notification(TComponent* AComponent, TOperation Operation) {
    TBasicAction::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FActionList) FActionList = nullptr;
}

bool TCustomAction::Execute() {
    // A disabled command does nothing.
    return FEnabled && TBasicAction::Execute();
}
