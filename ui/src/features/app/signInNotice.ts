// A sign-in problem the user has to act on: shown over every page with the way to sign in again.
import { create } from 'zustand';

interface Notice {
  text: string;
  // The service's or the system's own words, shown only on request.
  detail?: string;
}

const useSignInNoticeStore = create<{ notice: Notice | null }>(() => ({ notice: null }));

export const useSignInNotice = () => useSignInNoticeStore((s) => s.notice);
export const signInProblem = () => useSignInNoticeStore.getState().notice?.text ?? null;
export const showSignInProblem = (text: string, detail?: string) =>
  useSignInNoticeStore.setState({ notice: { text, detail } });
export const clearSignInProblem = () => useSignInNoticeStore.setState({ notice: null });
