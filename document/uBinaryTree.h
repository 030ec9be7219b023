// A binary search tree keyed by 32-bit hashes, with repeats allowed: the index
// of the undo store's block pool. Equal hashes sit in left subtrees, so all
// nodes of one hash are found by following SearchNext from the first.
#pragma once

#include <cstdint>
#include <functional>

using TMiscBinaryTreeNodeOnDestroy = std::function<void(void* data)>;

class TMiscBinaryTreeNode {
 public:
  TMiscBinaryTreeNode* ParentNode = nullptr;
  TMiscBinaryTreeNode* LeftNode = nullptr;
  TMiscBinaryTreeNode* RightNode = nullptr;
  uint32_t Hash = 0;
  void* Data = nullptr;
  // Called with Data when the node is freed.
  TMiscBinaryTreeNodeOnDestroy OnDestory;

  ~TMiscBinaryTreeNode();
  // Exchanges hash, data and callback with src.
  void SwapData(TMiscBinaryTreeNode& src);
  // Puts this node in target's place under target's parent (target's children stay with target).
  void ReplaceConnect(TMiscBinaryTreeNode& target);
  // Cuts the node from its parent and from its children.
  void DeleteConnect();
};

class TMiscBinaryTree {
 public:
  TMiscBinaryTree() = default;
  ~TMiscBinaryTree() { Clear(); }
  TMiscBinaryTree(const TMiscBinaryTree&) = delete;
  TMiscBinaryTree& operator=(const TMiscBinaryTree&) = delete;

  TMiscBinaryTreeNode* Root() const { return FRoot; }
  int Counter() const { return FCounter; }

  TMiscBinaryTreeNode* Add(uint32_t Hash, void* data, TMiscBinaryTreeNodeOnDestroy destroycallback = nullptr);
  // The first node with that hash in the subtree of node, or null.
  TMiscBinaryTreeNode* Search(TMiscBinaryTreeNode* node, uint32_t hash) const;
  // The next node with the same hash below node, or null.
  TMiscBinaryTreeNode* SearchNext(TMiscBinaryTreeNode* node, uint32_t hash) const;
  // False for null. The node is freed (its callback runs).
  bool Delete(TMiscBinaryTreeNode* node);
  // Frees every node bottom-up without recursion.
  void Clear();

 private:
  TMiscBinaryTreeNode* FRoot = nullptr;
  int FCounter = 0;
};
