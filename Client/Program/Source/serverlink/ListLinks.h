#pragma once
// An object's place on a list linked both ways through the objects
// themselves, newest first: the list is a head pointer, and adding or
// taking away an object costs the same wherever it lies (a reader of many
// records makes and ends one conversation a record, oldest first, far from
// the head). The caller holds whatever lock guards the list.

namespace norvane {

template <class T>
struct ListLinks {
  T* next = nullptr;
  T* previous = nullptr;
  bool listed = false;
};

// Puts item at the front of the list head begins; nothing when it is on it.
template <class T>
void PushFront(T*& head, T* item, ListLinks<T> T::*links) {
  ListLinks<T>& own = item->*links;
  if (own.listed) return;
  own.next = head;
  own.previous = nullptr;
  if (head != nullptr) (head->*links).previous = item;
  head = item;
  own.listed = true;
}

// Takes item off the list head begins; nothing when it is not on it.
template <class T>
void Unlink(T*& head, T* item, ListLinks<T> T::*links) {
  ListLinks<T>& own = item->*links;
  if (!own.listed) return;
  (own.previous != nullptr ? (own.previous->*links).next : head) = own.next;
  if (own.next != nullptr) (own.next->*links).previous = own.previous;
  own = ListLinks<T>{};
}

}  // namespace norvane
