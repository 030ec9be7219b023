/*
 * Keeps records in an unbalanced binary search tree ordered by a 32-bit hash. Equal and smaller
 * hashes go left, larger ones right, so Search and SearchNext find repeats along one downward
 * path. The tree owns its nodes, and freeing a node hands its Data to the callback.
 */
#include "uBinaryTree.h"

#include <utility>

TMiscBinaryTreeNode::~TMiscBinaryTreeNode() {
  if (OnDestory) OnDestory(Data);
}

void TMiscBinaryTreeNode::SwapData(TMiscBinaryTreeNode& src) {
  std::swap(Hash, src.Hash);
  std::swap(Data, src.Data);
  std::swap(OnDestory, src.OnDestory);
}

void TMiscBinaryTreeNode::ReplaceConnect(TMiscBinaryTreeNode& target) {
  TMiscBinaryTreeNode* parent = target.ParentNode;
  if (parent) {
    if (parent->LeftNode == &target)
      parent->LeftNode = this;
    else if (parent->RightNode == &target)
      parent->RightNode = this;
  }
  ParentNode = parent;
  target.ParentNode = nullptr;
}

void TMiscBinaryTreeNode::DeleteConnect() {
  if (ParentNode) {
    if (ParentNode->LeftNode == this) ParentNode->LeftNode = nullptr;
    if (ParentNode->RightNode == this) ParentNode->RightNode = nullptr;
  }
  if (LeftNode && LeftNode->ParentNode == this) LeftNode->ParentNode = nullptr;
  if (RightNode && RightNode->ParentNode == this) RightNode->ParentNode = nullptr;
  ParentNode = LeftNode = RightNode = nullptr;
}

TMiscBinaryTreeNode* TMiscBinaryTree::Add(uint32_t Hash, void* data, TMiscBinaryTreeNodeOnDestroy destroycallback) {
  auto* node = new TMiscBinaryTreeNode;
  node->Hash = Hash;
  node->Data = data;
  node->OnDestory = std::move(destroycallback);
  if (!FRoot) {
    FRoot = node;
  } else {
    TMiscBinaryTreeNode* p = FRoot;
    for (;;) {
      // The reference is the child slot itself, so storing into it links the node on the right
      // side. With 5 at the root, another 5 goes left and a 7 goes right.
      TMiscBinaryTreeNode*& next = p->Hash < Hash ? p->RightNode : p->LeftNode;
      if (!next) {
        next = node;
        node->ParentNode = p;
        break;
      }
      p = next;
    }
  }
  ++FCounter;
  return node;
}

TMiscBinaryTreeNode* TMiscBinaryTree::Search(TMiscBinaryTreeNode* node, uint32_t hash) const {
  while (node) {
    if (node->Hash == hash) return node;
    node = node->Hash < hash ? node->RightNode : node->LeftNode;
  }
  return nullptr;
}

TMiscBinaryTreeNode* TMiscBinaryTree::SearchNext(TMiscBinaryTreeNode* node, uint32_t hash) const {
  return node ? Search(node->LeftNode, hash) : nullptr;
}

bool TMiscBinaryTree::Delete(TMiscBinaryTreeNode* node) {
  if (!node) return false;
  if (node->LeftNode && node->RightNode) {
    // The rightmost node of the left subtree takes this place; its hash is the
    // largest not above this one, so the order holds.
    TMiscBinaryTreeNode* r = node->LeftNode;
    while (r->RightNode) r = r->RightNode;
    // Contents move, not links: node stays in the tree with r's record and r is freed, so a
    // pointer kept from Add may later name another record. r has no right child, which leaves the
    // simple case below.
    node->SwapData(*r);
    node = r;
  }
  TMiscBinaryTreeNode* child = node->RightNode ? node->RightNode : node->LeftNode;
  if (child) {
    // This clears node's parent link, so DeleteConnect below leaves the parent's new link to child
    // alone. A leaf still has its parent link there and is cut from it.
    child->ReplaceConnect(*node);
    if (FRoot == node) FRoot = child;
  } else if (FRoot == node) {
    FRoot = nullptr;
  }
  node->LeftNode = node->RightNode = nullptr;
  node->DeleteConnect();
  delete node;
  --FCounter;
  return true;
}

void TMiscBinaryTree::Clear() {
  TMiscBinaryTreeNode* node = FRoot;
  while (node) {
    if (node->LeftNode) {
      node = node->LeftNode;
    } else if (node->RightNode) {
      node = node->RightNode;
    } else {
      // The way back up uses the parent link. The slot must be emptied before the leaf is freed,
      // or the loop would descend into it again.
      TMiscBinaryTreeNode* parent = node->ParentNode;
      if (parent) {
        if (parent->LeftNode == node)
          parent->LeftNode = nullptr;
        else
          parent->RightNode = nullptr;
      }
      delete node;
      node = parent;
    }
  }
  FRoot = nullptr;
  FCounter = 0;
}
