// A sign-in problem the user has to act on: shown over every page with the way to sign in again.
import { create } from 'zustand';

const useSignInNoticeStore = create<{ text: string | null }>(() => ({ text: null }));

export const useSignInNotice = () => useSignInNoticeStore((s) => s.text);
export const signInProblem = () => useSignInNoticeStore.getState().text;
export const showSignInProblem = (text: string) => useSignInNoticeStore.setState({ text });
export const clearSignInProblem = () => useSignInNoticeStore.setState({ text: null });
