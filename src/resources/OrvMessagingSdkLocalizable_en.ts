<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>OrvMessagingSdkLocalizable</name>
    <message>
        <source>%.0fd ago</source>
        <translation>%.0fd ago</translation>
    </message>
    <message>
        <source>%.0fh ago</source>
        <translation>%.0fh ago</translation>
    </message>
    <message>
        <source>%.0fm ago</source>
        <translation>%.0fm ago</translation>
    </message>
    <message>
        <source>%@ Team</source>
        <translation>%@ Team</translation>
    </message>
    <message>
        <source>%@ sent a file</source>
        <translation>%@ sent a file</translation>
    </message>
    <message>
        <source>%@ sent a form</source>
        <translation>%@ sent a form</translation>
    </message>
    <message>
        <source>%@ sent a message</source>
        <translation>%@ sent a message</translation>
    </message>
    <message>
        <source>%@ sent an image</source>
        <translation>%@ sent an image</translation>
    </message>
    <message>
        <source>%ld hours ago</source>
        <translation>%ld hours ago</translation>
    </message>
    <message>
        <source>%ld minutes ago</source>
        <translation>%ld minutes ago</translation>
    </message>
    <message>
        <source>1 hour ago</source>
        <translation>1 hour ago</translation>
    </message>
    <message>
        <source>9+</source>
        <translation>9+</translation>
    </message>
    <message>
        <source>A virus was detected in your file and it has been rejected</source>
        <translation>A virus was detected in your file and it has been rejected</translation>
    </message>
    <message>
        <source>An error occurred while processing the card. Try again or use a different card.</source>
        <translation>An error occurred while processing the card. Try again or use a different card.</translation>
    </message>
    <message>
        <source>An error occurred while processing your action. Please try again.</source>
        <translation>An error occurred while processing your action. Please try again.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Change Credit Card</source>
        <translation>Change Credit Card</translation>
    </message>
    <message>
        <source>Confirm Photo</source>
        <translation>Confirm Photo</translation>
    </message>
    <message>
        <source>Could not connect to server</source>
        <translation>Could not connect to server</translation>
    </message>
    <message>
        <source>Could not send location</source>
        <translation>Could not send location</translation>
    </message>
    <message>
        <source>Create conversation</source>
        <translation>Create conversation</translation>
    </message>
    <message>
        <source>Delivered</source>
        <translation>Delivered</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Dismiss</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Enter your credit card to send $%@ %@ securely to %@</source>
        <translation>Enter your credit card to send $%@ %@ securely to %@</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Failed to create conversation</source>
        <translation>Failed to create conversation</translation>
    </message>
    <message>
        <source>Failed to load conversation</source>
        <translation>Failed to load conversation</translation>
    </message>
    <message>
        <source>Failed to open the page</source>
        <translation>Failed to open the page</translation>
    </message>
    <message>
        <source>Invalid file</source>
        <translation>Invalid file</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>Just now</translation>
    </message>
    <message>
        <source>MMMM d, h:mm a</source>
        <translation>MMMM d, h:mm a</translation>
    </message>
    <message>
        <source>Max file size limit exceeded %@.</source>
        <translation>Max file size limit exceeded %@.</translation>
    </message>
    <message>
        <source>Message not delivered. Please try again later.</source>
        <translation>Message not delivered. Please try again later.</translation>
    </message>
    <message>
        <source>Message not delivered. Tap to retry.</source>
        <translation>Message not delivered. Tap to retry.</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>My Conversations</source>
        <translation>My Conversations</translation>
    </message>
    <message>
        <source>No Internet connection</source>
        <translation>No Internet connection</translation>
    </message>
    <message>
        <source>No Messages</source>
        <translation>No Messages</translation>
    </message>
    <message>
        <source>No conversations</source>
        <translation>No conversations</translation>
    </message>
    <message>
        <source>Pay Now</source>
        <translation>Pay Now</translation>
    </message>
    <message>
        <source>Payment Completed</source>
        <translation>Payment Completed</translation>
    </message>
    <message>
        <source>Photo &amp; Video Library</source>
        <translation>Photo &amp; Video Library</translation>
    </message>
    <message>
        <source>Preview not available</source>
        <translation>Preview not available</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Reconnecting...</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>Resend</source>
        <translation>Resend</translation>
    </message>
    <message>
        <source>Retrieving history...</source>
        <translation>Retrieving history...</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Seen</source>
        <translation>Seen</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Sending...</source>
        <translation>Sending...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Share Location</source>
        <translation>Share Location</translation>
    </message>
    <message>
        <source>Show more...</source>
        <translation>Show more...</translation>
    </message>
    <message>
        <source>Take Photo</source>
        <translation>Take Photo</translation>
    </message>
    <message>
        <source>Tap to reload image</source>
        <translation>Tap to reload image</translation>
    </message>
    <message>
        <source>Tap to view%@ image</source>
        <translation>Tap to view%@ image</translation>
    </message>
    <message>
        <source>This is the start of your conversation with the %@ team. We'll stay in touch to help you get the most out of your app.
Feel free to leave us a message about anything that’s on your mind. We’ll get back to your questions, suggestions or anything else as soon as we can.</source>
        <translation>This is the start of your conversation with the %@ team. We'll stay in touch to help you get the most out of your app.
Feel free to leave us a message about anything that’s on your mind. We’ll get back to your questions, suggestions or anything else as soon as we can.</translation>
    </message>
    <message>
        <source>Type a message...</source>
        <translation>Type a message...</translation>
    </message>
    <message>
        <source>Unable to load conversations</source>
        <translation>Unable to load conversations</translation>
    </message>
    <message>
        <source>Unsupported action type</source>
        <translation>Unsupported action type</translation>
    </message>
    <message>
        <source>Unsupported file type</source>
        <translation>Unsupported file type</translation>
    </message>
    <message>
        <source>Unsupported message type</source>
        <translation>Unsupported message type</translation>
    </message>
    <message>
        <source>Upload Document</source>
        <translation>Upload Document</translation>
    </message>
    <message>
        <source>View Image</source>
        <translation>View Image</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Yesterday</translation>
    </message>
    <message>
        <source>You</source>
        <translation>You</translation>
    </message>
    <message>
        <source>You're about to send $%@ %@ securely to %@</source>
        <translation>You're about to send $%@ %@ securely to %@</translation>
    </message>
    <message>
        <source>hh:mm a</source>
        <translation>hh:mm a</translation>
    </message>
</context>
</TS>
