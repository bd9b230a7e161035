// What a controller shown in the header container answers when it can scroll:
// the container's two scroll buttons send these (the container is the argument).
#pragma once

class VNHHeaderContainerViewController;

class DWKScrollActionDelegate {
public:
    virtual ~DWKScrollActionDelegate() = default;
    virtual void DWK_scrollViewToTop(VNHHeaderContainerViewController& container) = 0;
    virtual void DWK_scrollViewToBottom(VNHHeaderContainerViewController& container) = 0;
};
